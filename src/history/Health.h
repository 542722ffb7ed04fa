#pragma once
// The health rules: each read-out of a unit against its baseline (the first
// read-outs of its segment, or of the stretch that begins with the last one
// before it marked "after service"), each finding with its reason in words.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/Trend.h"

enum class THealthLevel { Pass = 0, Warn = 1, Alarm = 2 };
const char* LevelName(THealthLevel level);  // "pass", "warn", "alarm"

// The limits the rules use; their defaults, with where each number comes
// from, are the one table HealthDefaults().
enum class THealthSetting {
    BaselineReadouts,
    EwmaWeight,
    DriftWarnSpreads,
    DriftAlarmSpreads,
    DriftFloor,
    SpreadFloor,
    SpreadWarnRatio,
    SpreadAlarmRatio,
    BrakeWarnMargin,
    BrakeAlarmMargin,
    BrakeMeanNoise,
    BrakeMaxSpreads,
    CycleWarnShift,
    CycleAlarmShift,
    RateMinCycles,
    RateWarnFactor,
    RateWarnFloor,
    RateAlarmFactor,
    RateAlarmFloor,
    Count
};

struct THealthDefault {
    THealthSetting Setting;
    const char* Name;  // as the command and the window show it
    double Value;
    const char* Unit;    // "", "deg", "%", "per 1,000 cycles", "cycles"
    const char* Source;  // where the number comes from
};
const std::array<THealthDefault, static_cast<std::size_t>(THealthSetting::Count)>& HealthDefaults();

struct THealthLimits {
    std::array<double, static_cast<std::size_t>(THealthSetting::Count)> Values;
    THealthLimits();  // the defaults
    double operator[](THealthSetting s) const { return Values[static_cast<std::size_t>(s)]; }
    double& operator[](THealthSetting s) { return Values[static_cast<std::size_t>(s)]; }
};

struct THealthFinding {
    const char* Rule;  // "stop-drift-frw", ... (stable names for scripts)
    THealthLevel Level = THealthLevel::Pass;
    std::string Reason;
};

struct THealthReport {
    THealthLevel Level = THealthLevel::Pass;  // the worst finding
    std::size_t Baseline = 0;                 // index of the baseline's first row
    // The baseline's rows up to this read-out (at most the count it needs);
    // until it is complete, the rules that need it judge nothing.
    std::size_t BaselineRows = 0;
    bool BaselineComplete = false;
    std::vector<THealthFinding> Findings;  // every rule, passed ones too
};

// Read-out `index` of a unit's trend (oldest first) against its baseline.
// The baseline's read-outs pass the rules that compare with it as a whole.
// The finding that raised the report's level, the first at that level;
// nothing when every rule passes.
const THealthFinding* RaisingFinding(const THealthReport& report);

THealthReport HealthOf(const std::vector<TTrendRow>& trend, std::size_t index,
                       const THealthLimits& limits = THealthLimits());

// The first read-out of the baseline read-out `index` is judged against: the
// last one marked after service in its segment up to it, else the segment's
// first.
std::size_t BaselineStart(const std::vector<TTrendRow>& trend, std::size_t index);

// A counter's rate per 1,000 cycles as the counter rules read it at read-out
// `index`, whose baseline begins at `base`: at the baseline's first read-out
// the rate over the unit's life (nothing when it counted no cycle), later the
// rate over the latest stretch of at least `minCycles` cycles since the
// baseline began (nothing before there are that many).
struct TCounterRate {
    double PerThousand = 0;
    std::int64_t Cycles = 0;  // the cycles it is read over
};
std::optional<TCounterRate> CounterRateAt(const std::vector<TTrendRow>& trend, std::size_t base, std::size_t index,
                                          std::int64_t TTrendRow::*counter, double minCycles);

class IHistoryStore;
// The read-out kept under `id` against its unit's trend; nothing when there
// is no such read-out. Throws EHistory.
std::optional<THealthReport> HealthOfKept(IHistoryStore& store, std::int64_t id,
                                          const THealthLimits& limits = THealthLimits());
