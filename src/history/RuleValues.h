#pragma once
// Every value a health rule looks at, for two read-outs of one unit's trend
// side by side: what the window's comparison and the trend report's table
// show, so that a reader sees the numbers behind a finding.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "history/Health.h"
#include "history/Trend.h"

struct TRuleValue {
    std::string Key;                           // stable, e.g. "stop-mean-frw", "cycle-median", "aborts-per-1000"
    std::string Name;                          // plain words, e.g. "stop angle mean forward"
    std::string Unit;                          // "°", "s", "per 1,000 cycles"
    std::optional<double> First, Second;       // nothing where the read-out has no such value
    std::optional<double> Difference() const;  // Second - First when both exist
};

// The values of read-outs `first` and `second` (indices into `trend`, oldest
// first), in a fixed order: stop angles, brake angles, cycle time, counters.
// As the rules read them: a brake angle's mean by its size, the cycle time
// as the median of the cycles since the read-out before, a counter's rate
// over the latest stretch of at least the fewest cycles for a rate since the
// baseline began (at the baseline's first read-out, over the unit's life).
// An index past the trend's end gives no values for that read-out.
std::vector<TRuleValue> RuleValuesOf(const std::vector<TTrendRow>& trend, std::size_t first, std::size_t second,
                                     const THealthLimits& limits = THealthLimits());
