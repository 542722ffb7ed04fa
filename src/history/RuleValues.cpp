/*
 * Builds the table of rule values. It makes a fixed list of value kinds, each with a stable key,
 * plain name, unit and a reader that takes one trend row's value. RuleValuesOf then runs every
 * kind on two read-outs. The kinds are rebuilt on each call because the rate readers capture the
 * limits' fewest cycles for a rate.
 */
#include "history/RuleValues.h"

#include <cmath>
#include <functional>

namespace {

// A NaN or infinite figure becomes no value, so the table shows a gap instead of a number.
std::optional<double> Finite(double v) { return std::isfinite(v) ? std::optional<double>(v) : std::nullopt; }

// One value of one read-out, or nothing.
using TRead = std::function<std::optional<double>(const std::vector<TTrendRow>&, std::size_t)>;

struct TValueKind {
    std::string Key, Name, Unit;
    TRead Read;
};

TRead Angle(TAngleStats TTrendRow::*list, double TAngleStats::*stat, bool bySize)
{
    // Captures both member pointers by value. With bySize the absolute value is taken, so a
    // backward brake mean of -3.5 reads 3.5.
    return [=](const std::vector<TTrendRow>& trend, std::size_t i) {
        const double v = trend[i].*list.*stat;
        return Finite(bySize ? std::fabs(v) : v);
    };
}

TRead Rate(std::int64_t TTrendRow::*counter, double minCycles)
{
    return [=](const std::vector<TTrendRow>& trend, std::size_t i) -> std::optional<double> {
        // The rate runs from the baseline's start for row i up to i; when CounterRateAt gives no
        // rate, the read-out has no value.
        const auto rate = CounterRateAt(trend, BaselineStart(trend, i), i, counter, minCycles);
        return rate ? Finite(rate->PerThousand) : std::nullopt;
    };
}

std::vector<TValueKind> Kinds(const THealthLimits& limits)
{
    const std::string deg = "\u00b0", perThousand = "per 1,000 cycles";
    std::vector<TValueKind> kinds;
    struct TList {
        TAngleStats TTrendRow::*List;
        const char *Key, *Name, *Dir, *DirName;
        bool Brake;
    };
    const TList lists[] = {
        {&TTrendRow::StopFrw, "stop", "stop angle", "frw", "forward", false},
        {&TTrendRow::StopBkw, "stop", "stop angle", "bkw", "backward", false},
        {&TTrendRow::BrakeFrw, "brake", "brake angle", "frw", "forward", true},
        {&TTrendRow::BrakeBkw, "brake", "brake angle", "bkw", "backward", true},
    };
    // Each list gives three kinds, keyed Key-stat-Dir: "stop-mean-frw" named "stop angle mean
    // forward", or "brake-mean-bkw" named "brake angle mean size backward".
    for (const auto& l : lists) {
        const std::string key = std::string(l.Key) + "-", name = std::string(l.Name) + " ",
                          dir = std::string("-") + l.Dir, dirName = std::string(" ") + l.DirName;
        // The brake rule counts a brake angle by its size; backward ones are negative.
        kinds.push_back({key + "mean" + dir, name + (l.Brake ? "mean size" : "mean") + dirName, deg,
                         Angle(l.List, &TAngleStats::Mean, l.Brake)});
        kinds.push_back(
            {key + "spread" + dir, name + "spread" + dirName, deg, Angle(l.List, &TAngleStats::Spread, false)});
        kinds.push_back(
            {key + "max" + dir, name + "largest size" + dirName, deg, Angle(l.List, &TAngleStats::MaxAbs, false)});
    }
    kinds.push_back(
        {"cycle-median", "cycle time median of the latest cycles", "s",
         [](const std::vector<TTrendRow>& trend, std::size_t i) { return Finite(trend[i].RecentCycleMedian); }});
    // Read once here and copied into each rate reader's capture.
    const double minCycles = limits[THealthSetting::RateMinCycles];
    kinds.push_back(
        {"overruns-frw-per-1000", "overruns forward", perThousand, Rate(&TTrendRow::OverrunsFrw, minCycles)});
    kinds.push_back(
        {"overruns-bkw-per-1000", "overruns backward", perThousand, Rate(&TTrendRow::OverrunsBkw, minCycles)});
    kinds.push_back({"aborts-per-1000", "abortions", perThousand, Rate(&TTrendRow::Aborts, minCycles)});
    return kinds;
}

}  // namespace

std::optional<double> TRuleValue::Difference() const
{
    if (First && Second)
        return *Second - *First;
    return std::nullopt;
}

std::vector<TRuleValue> RuleValuesOf(const std::vector<TTrendRow>& trend, std::size_t first, std::size_t second,
                                     const THealthLimits& limits)
{
    std::vector<TRuleValue> values;
    for (const auto& kind : Kinds(limits)) {
        // Both values start empty, so an index at or past trend.size() leaves its column empty
        // instead of reading out of range.
        TRuleValue v{kind.Key, kind.Name, kind.Unit, std::nullopt, std::nullopt};
        if (first < trend.size())
            v.First = kind.Read(trend, first);
        if (second < trend.size())
            v.Second = kind.Read(trend, second);
        values.push_back(std::move(v));
    }
    return values;
}
