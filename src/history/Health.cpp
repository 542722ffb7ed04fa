#include "history/Health.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "common/Numbers.h"
#include "history/HistoryStore.h"

namespace {

using S = THealthSetting;

// One table: every default and where it comes from.
constexpr std::array<THealthDefault, static_cast<std::size_t>(S::Count)> kDefaults = {{
    {S::EwmaWeight, "EWMA weight", 0.2, "",
     "the textbook weight for small persistent shifts (0.05 to 0.25 is the usual range for EWMA charts)"},
    {S::DriftWarnSpreads, "stop-angle drift warn", 3, "baseline spreads",
     "the 3-sigma limit of control charts, as asked for this rule"},
    {S::DriftAlarmSpreads, "stop-angle drift alarm", 6, "baseline spreads", "twice the warning limit (our choice)"},
    {S::SpreadFloor, "smallest baseline spread", 0.05, "deg",
     "half the 0.1 deg step in which the unit reports its angles: a baseline without scatter must not make every "
     "change an alarm"},
    {S::SpreadWarnRatio, "stop-angle spread warn", 1.5, "x baseline",
     "as asked for this rule; it must hold in two read-outs in a row, since the spread of 50 angles scatters by "
     "about 10 % from one read-out to the next and one scattered read-out is no trend"},
    {S::SpreadAlarmRatio, "stop-angle spread alarm", 2.5, "x baseline", "our choice, well beyond the warning"},
    {S::BrakeWarnMargin, "brake-angle warn margin", 1.0, "deg",
     "our choice: ten steps of the unit's 0.1 deg resolution, about 10 % of a typical brake angle"},
    {S::BrakeAlarmMargin, "brake-angle alarm margin", 2.0, "deg", "twice the warning margin (our choice)"},
    {S::BrakeMeanNoise, "brake-angle mean noise", 3, "standard errors",
     "the margin of the mean widens by this many standard errors of the difference of two means of 50 angles, so "
     "that a unit with a wide brake scatter is not flagged for chance"},
    {S::BrakeMaxSpreads, "brake-angle maximum noise", 2, "baseline spreads",
     "the largest of 50 angles moves by about half a spread between read-outs; the margin of the maximum widens by "
     "this many spreads"},
    {S::CycleWarnShift, "cycle-time median shift warn", 10, "%", "as asked for this rule"},
    {S::CycleAlarmShift, "cycle-time median shift alarm", 25, "%", "our choice"},
    {S::RateMinCycles, "fewest cycles for a rate", 1000, "cycles",
     "a rate per 1,000 cycles is only read over at least 1,000 of them"},
    {S::RateWarnFactor, "counter rate warn factor", 2, "x baseline", "our choice: the rate has doubled"},
    {S::RateWarnFloor, "counter rate warn rise", 1, "per 1,000 cycles",
     "our choice: a single event among a thousand cycles is no trend"},
    {S::RateAlarmFactor, "counter rate alarm factor", 5, "x baseline", "our choice"},
    {S::RateAlarmFloor, "counter rate alarm rise", 5, "per 1,000 cycles", "our choice"},
}};

std::string Deg(double v) { return FormatFixed(v, 2) + "\u00b0"; }
std::string Fixed(double v, int decimals = 2) { return FormatFixed(v, decimals); }

THealthLevel Worse(THealthLevel a, THealthLevel b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

THealthLevel Grade(double value, double warnLimit, double alarmLimit)
{
    if (value > alarmLimit)
        return THealthLevel::Alarm;
    if (value > warnLimit)
        return THealthLevel::Warn;
    return THealthLevel::Pass;
}

struct TContext {
    const std::vector<TTrendRow>& Trend;
    std::size_t Base, Index;
    const THealthLimits& L;
    const TTrendRow& base() const { return Trend[Base]; }
    const TTrendRow& now() const { return Trend[Index]; }
};

THealthFinding StopDrift(const TContext& c, TAngleStats TTrendRow::*stats, const char* rule, const char* what)
{
    const double lambda = c.L[S::EwmaWeight];
    const TAngleStats& base = c.base().*stats;
    double ewma = base.Mean;
    for (std::size_t i = c.Base + 1; i <= c.Index; ++i)
        ewma = lambda * (c.Trend[i].*stats).Mean + (1 - lambda) * ewma;
    const double spread = std::max(base.Spread, c.L[S::SpreadFloor]);
    const double off = std::fabs(ewma - base.Mean);
    THealthFinding f{rule, Grade(off, c.L[S::DriftWarnSpreads] * spread, c.L[S::DriftAlarmSpreads] * spread), {}};
    f.Reason = std::string(what) + ": smoothed mean " + Deg(ewma) + " is " + Deg(off) + " from the baseline's " +
               Deg(base.Mean) + " (warn beyond " + Fixed(c.L[S::DriftWarnSpreads], 1) + " x " + Deg(spread) + ")";
    return f;
}

THealthFinding StopSpread(const TContext& c, TAngleStats TTrendRow::*stats, const char* rule, const char* what)
{
    const double base = std::max((c.base().*stats).Spread, c.L[S::SpreadFloor]);
    const double now = (c.now().*stats).Spread;
    // The smaller of this read-out's and the one before (never the baseline):
    // the ratio must hold twice in a row.
    const double held = c.Index > c.Base + 1 ? std::min(now, (c.Trend[c.Index - 1].*stats).Spread) : 0.0;
    THealthFinding f{rule, Grade(held / base, c.L[S::SpreadWarnRatio], c.L[S::SpreadAlarmRatio]), {}};
    f.Reason = std::string(what) + ": spread " + Deg(now) + " is " + Fixed(now / base) + " x the baseline's " +
               Deg(base) + " (warn beyond " + Fixed(c.L[S::SpreadWarnRatio], 1) + " x in two read-outs in a row)";
    return f;
}

THealthFinding Brake(const TContext& c, TAngleStats TTrendRow::*stats, const char* rule, const char* what)
{
    const TAngleStats& base = c.base().*stats;
    const TAngleStats& now = c.now().*stats;
    // Brake angles count by their size; backward ones are negative.
    // Each rise less the chance scatter of what it compares, then against the margin.
    const double meanNoise = c.L[S::BrakeMeanNoise] * base.Spread * std::sqrt(2.0 / AngleRowCount);
    const double maxNoise = c.L[S::BrakeMaxSpreads] * base.Spread;
    const double meanRise = std::fabs(now.Mean) - std::fabs(base.Mean) - meanNoise;
    const double maxRise = now.MaxAbs - base.MaxAbs - maxNoise;
    const double rise = std::max(meanRise, maxRise);
    THealthFinding f{rule, Grade(rise, c.L[S::BrakeWarnMargin], c.L[S::BrakeAlarmMargin]), {}};
    f.Reason = std::string(what) + ": mean " + Deg(std::fabs(now.Mean)) + " (baseline " + Deg(std::fabs(base.Mean)) +
               "), largest " + Deg(now.MaxAbs) + " (baseline " + Deg(base.MaxAbs) + "); warn beyond +" +
               Deg(c.L[S::BrakeWarnMargin]) + " and the scatter";
    return f;
}

THealthFinding CycleTime(const TContext& c)
{
    // The cycles since the read-out before against those up to the baseline.
    const double base = c.base().RecentCycleMedian, now = c.now().RecentCycleMedian;
    THealthFinding f{"cycle-time", THealthLevel::Pass, {}};
    if (!std::isfinite(base) || !std::isfinite(now) || base <= 0) {
        f.Reason = "cycle time: no cycles counted to compare";
        return f;
    }
    const double shift = 100.0 * std::fabs(now - base) / base;
    f.Level = Grade(shift, c.L[S::CycleWarnShift], c.L[S::CycleAlarmShift]);
    f.Reason = "cycle time: median of the latest cycles " + Fixed(now, 1) + " s against the baseline's " +
               Fixed(base, 1) + " s, shifted " + Fixed(shift, 1) + " % (warn beyond " +
               Fixed(c.L[S::CycleWarnShift], 0) + " %)";
    return f;
}

THealthFinding CounterRate(const TContext& c, std::int64_t TTrendRow::*counter, const char* rule, const char* what)
{
    THealthFinding f{rule, THealthLevel::Pass, {}};
    // The latest stretch of at least the fewest cycles for a rate.
    const TTrendRow& now = c.now();
    std::size_t from = c.Index;
    while (from > c.Base && now.Cycles - c.Trend[from].Cycles < c.L[S::RateMinCycles])
        --from;
    const std::int64_t cycles = now.Cycles - c.Trend[from].Cycles;
    if (from == c.Index || cycles < c.L[S::RateMinCycles]) {
        f.Reason = std::string(what) + ": fewer than " + Fixed(c.L[S::RateMinCycles], 0) +
                   " cycles since the baseline, no rate yet";
        return f;
    }
    const double rate =
        1000.0 * static_cast<double>(now.*counter - c.Trend[from].*counter) / static_cast<double>(cycles);
    const TTrendRow& base = c.base();
    const double baseRate =
        base.Cycles > 0 ? 1000.0 * static_cast<double>(base.*counter) / static_cast<double>(base.Cycles) : 0.0;
    auto beyond = [&](S factor, S floor) { return rate > baseRate * c.L[factor] && rate > baseRate + c.L[floor]; };
    f.Level = beyond(S::RateAlarmFactor, S::RateAlarmFloor) ? THealthLevel::Alarm
              : beyond(S::RateWarnFactor, S::RateWarnFloor) ? THealthLevel::Warn
                                                            : THealthLevel::Pass;
    f.Reason = std::string(what) + ": " + Fixed(rate) + " per 1,000 cycles over the last " + std::to_string(cycles) +
               " cycles, against " + Fixed(baseRate) + " up to the baseline";
    return f;
}

// The Error State lamps: on now, off at the baseline.
THealthFinding FaultFlags(const TContext& c)
{
    THealthFinding f{"fault-flags", THealthLevel::Pass, {}};
    const auto& lamps = LampFields();
    std::string names;
    for (std::size_t i = 0; i < lamps.size(); ++i) {
        if (std::string_view(lamps[i].Group) != "Error State")
            continue;
        const bool now = (c.now().Lamps >> i) & 1u, base = (c.base().Lamps >> i) & 1u;
        if (now && !base) {
            names += (names.empty() ? "" : ", ") + std::string(lamps[i].Caption);
            f.Level = Worse(f.Level, lamps[i].Serious ? THealthLevel::Alarm : THealthLevel::Warn);
        }
    }
    f.Reason = names.empty() ? "fault flags: none newly on" : "fault flags newly on since the baseline: " + names;
    return f;
}

}  // namespace

const char* LevelName(THealthLevel level)
{
    switch (level) {
    case THealthLevel::Pass: return "pass";
    case THealthLevel::Warn: return "warn";
    case THealthLevel::Alarm: return "alarm";
    }
    return "?";
}

const std::array<THealthDefault, static_cast<std::size_t>(THealthSetting::Count)>& HealthDefaults()
{
    return kDefaults;
}

THealthLimits::THealthLimits()
{
    for (const auto& d : kDefaults)
        Values[static_cast<std::size_t>(d.Setting)] = d.Value;
}

THealthReport HealthOf(const std::vector<TTrendRow>& trend, std::size_t index, const THealthLimits& limits)
{
    THealthReport report;
    if (index >= trend.size())
        return report;
    // The baseline: the last read-out marked after service in this segment up
    // to this one, else the segment's first.
    std::size_t base = index;
    while (base > 0 && trend[base - 1].Segment == trend[index].Segment && !trend[base].AfterService)
        --base;
    report.Baseline = base;
    const TContext c{trend, base, index, limits};
    report.Findings = {
        StopDrift(c, &TTrendRow::StopFrw, "stop-drift-frw", "stop angle forward"),
        StopDrift(c, &TTrendRow::StopBkw, "stop-drift-bkw", "stop angle backward"),
        StopSpread(c, &TTrendRow::StopFrw, "stop-spread-frw", "stop angle forward"),
        StopSpread(c, &TTrendRow::StopBkw, "stop-spread-bkw", "stop angle backward"),
        Brake(c, &TTrendRow::BrakeFrw, "brake-frw", "brake angle forward"),
        Brake(c, &TTrendRow::BrakeBkw, "brake-bkw", "brake angle backward"),
        CycleTime(c),
        CounterRate(c, &TTrendRow::OverrunsFrw, "overruns-frw", "overruns forward"),
        CounterRate(c, &TTrendRow::OverrunsBkw, "overruns-bkw", "overruns backward"),
        CounterRate(c, &TTrendRow::Aborts, "aborts", "abortions"),
        FaultFlags(c),
    };
    for (const auto& f : report.Findings)
        report.Level = Worse(report.Level, f.Level);
    return report;
}

std::optional<THealthReport> HealthOfKept(THistoryStore& store, std::int64_t id, const THealthLimits& limits)
{
    const auto row = store.Readout(id);
    if (!row)
        return std::nullopt;
    const auto rows = store.Readouts(row->Unit);
    const auto at = std::find_if(rows.begin(), rows.end(), [&](const TReadoutRow& r) { return r.Id == id; });
    if (at == rows.end())
        return std::nullopt;
    return HealthOf(TrendOf(rows), static_cast<std::size_t>(at - rows.begin()), limits);
}
