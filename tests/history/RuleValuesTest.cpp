// The values behind the health rules, side by side for two read-outs: read as
// the rules read them (a brake angle by its size, a counter's rate since the
// baseline began), nothing where a read-out has no value.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <limits>

#include "history/Health.h"
#include "history/RuleValues.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TTrendRow Row(std::int64_t cycles, std::int64_t overrunsFrw, double stopFrw, double brakeBkw, double cycleMedian)
{
    TTrendRow r;
    r.Cycles = cycles;
    r.OverrunsFrw = overrunsFrw;
    r.StopFrw = {stopFrw, 0.1, std::fabs(stopFrw) + 0.2};
    r.StopBkw = {-0.4, 0.12, 0.7};
    r.BrakeFrw = {8.0, 0.3, 8.9};
    r.BrakeBkw = {brakeBkw, 0.25, std::fabs(brakeBkw) + 0.8};
    r.RecentCycleMedian = cycleMedian;
    return r;
}

// 0: baseline's first; 1, 2: 2,000 and 2,500 cycles on; 3: after a service,
// 200 cycles on; 4: a further 300, still too few for a rate.
std::vector<TTrendRow> Trend()
{
    std::vector<TTrendRow> t = {
        Row(50000, 25, 0.3, -7.5, 2.5), Row(52000, 26, 0.5, -7.6, 2.6), Row(52500, 30, 0.9, -9.0, NaN),
        Row(52700, 30, 0.1, -7.4, 2.4), Row(53000, 31, 0.2, -7.5, 2.5),
    };
    t[3].AfterService = true;
    return t;
}

TRuleValue Find(const std::vector<TRuleValue>& values, const std::string& key)
{
    for (const auto& v : values)
        if (v.Key == key)
            return v;
    throw std::runtime_error("no value " + key);
}

struct TCase {
    const char* Key;
    std::size_t First, Second;
    std::optional<double> A, B;
};

const TCase kCases[] = {
    {"stop-mean-frw", 0, 2, 0.3, 0.9},                           // signed, as the drift rule reads it
    {"stop-spread-bkw", 0, 1, 0.12, 0.12},                       // no change is a difference of 0
    {"stop-max-frw", 1, 2, 0.7, 1.1},                            // the largest size
    {"brake-mean-bkw", 0, 2, 7.5, 9.0},                          // by size: grown by 1.5
    {"brake-max-bkw", 0, 2, 8.3, 9.8},                           //
    {"brake-spread-frw", 0, 2, 0.3, 0.3},                        //
    {"cycle-median", 0, 2, 2.5, std::nullopt},                   // nothing counted since the one before
    {"overruns-frw-per-1000", 0, 1, 0.5, 0.5},                   // the unit's life, then 1 in 2,000
    {"overruns-frw-per-1000", 0, 2, 0.5, 2.0},                   // 5 over the 2,500 cycles since the baseline
    {"overruns-frw-per-1000", 2, 3, 2.0, 30.0 / 52.7},           // a new baseline: its life again
    {"overruns-frw-per-1000", 3, 4, 30.0 / 52.7, std::nullopt},  // 300 cycles since it: no rate yet
    {"aborts-per-1000", 0, 2, 0.0, 0.0},                         //
    {"stop-mean-frw", 0, 9, 0.3, std::nullopt},                  // past the trend's end
};

TEST(RuleValues, ReadAsTheRulesReadThem)
{
    const auto trend = Trend();
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.Key) + " " + std::to_string(c.First) + "/" + std::to_string(c.Second));
        const TRuleValue v = Find(RuleValuesOf(trend, c.First, c.Second), c.Key);
        ASSERT_EQ(v.First.has_value(), c.A.has_value());
        ASSERT_EQ(v.Second.has_value(), c.B.has_value());
        if (c.A) {
            EXPECT_NEAR(*v.First, *c.A, 1e-9);
        }
        if (c.B) {
            EXPECT_NEAR(*v.Second, *c.B, 1e-9);
        }
        ASSERT_EQ(v.Difference().has_value(), c.A && c.B);
        if (c.A && c.B) {
            EXPECT_NEAR(*v.Difference(), *c.B - *c.A, 1e-9);
        }
    }
}

TEST(RuleValues, EveryValueNamedOnceWithItsUnit)
{
    const auto values = RuleValuesOf(Trend(), 0, 1);
    std::set<std::string> keys;
    for (const auto& v : values) {
        EXPECT_TRUE(keys.insert(v.Key).second) << v.Key;
        EXPECT_FALSE(v.Name.empty()) << v.Key;
        EXPECT_FALSE(v.Unit.empty()) << v.Key;
    }
    // Stop and brake, both directions, mean, spread and largest; the cycle
    // time; three counters.
    EXPECT_EQ(values.size(), 4u * 3u + 1u + 3u);
    EXPECT_EQ(Find(values, "brake-mean-frw").Unit, "\u00b0");
    EXPECT_EQ(Find(values, "cycle-median").Unit, "s");
    EXPECT_EQ(Find(values, "aborts-per-1000").Unit, "per 1,000 cycles");
}

// The counter rule's reason quotes the same rate as the table.
TEST(RuleValues, RateAsTheCounterRuleQuotesIt)
{
    auto trend = Trend();
    trend.resize(3);
    const auto report = HealthOf(trend, 2);
    const auto rate = Find(RuleValuesOf(trend, 0, 2), "overruns-frw-per-1000");
    const auto finding = std::find_if(report.Findings.begin(), report.Findings.end(),
                                      [](const THealthFinding& f) { return std::string(f.Rule) == "overruns-frw"; });
    ASSERT_NE(finding, report.Findings.end());
    EXPECT_NE(finding->Reason.find("2.00 per 1,000 cycles over the last 2500 cycles, against 0.50"), std::string::npos)
        << finding->Reason;
    EXPECT_NEAR(*rate.Second, 2.0, 1e-9);
    EXPECT_NEAR(*rate.First, 0.5, 1e-9);
}

}  // namespace
