// The trends and the health rules on synthetic series: what a wearing unit
// does, and what a healthy one does, kept through the real store.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>

#include "history/Health.h"
#include "history/SqliteHistoryStore.h"
#include "history/Trend.h"

namespace {

// What one read-out of a synthetic unit looks like.
struct TShape {
    double StopFrw = 0.3, StopBkw = -0.4;  // mean stop angles, degrees
    double StopSpread = 0.1;
    double StopWander = 0;  // the read-out's mean about the unit's (air pressure, temperature)
    double BrakeFrw = 8.0, BrakeBkw = -7.5;
    double BrakeSpread = 0.3;
    double CycleMedian = 2.5;  // seconds
    double OverrunsPer1000 = 0.5;
    bool ExchangedBefore = false;  // a new unit: the counters start again
    bool SensorDefect = false;
    bool LockAngleReserve = false;
    bool BrakeOutlier = false;  // one forward brake stop 5 deg beyond the others
};
using TShapeOf = std::function<TShape(int index)>;

constexpr int CyclesPerReadout = 2000;

class TSyntheticUnit {
public:
    explicit TSyntheticUnit(unsigned seed) : random_(seed) {}

    TNewReadout Next(const TShape& s, int index)
    {
        if (s.ExchangedBefore) {
            cycles_ = 0;
            overruns_ = 0;
        }
        cycles_ += CyclesPerReadout;
        overruns_ += s.OverrunsPer1000 * CyclesPerReadout / 1000.0;
        TNewReadout r;
        r.Data.Location = "Synthetic";
        r.Data.edtCntCycles = std::to_string(cycles_);
        r.Data.edtCntOverrunFrw = std::to_string(std::lround(overruns_));
        r.Data.edtCntOverrunBkw = "0";
        r.Data.edtCntAborted = "0";
        r.Data.shpErrSensor = s.SensorDefect;
        r.Data.shpErrLockAngleReserve = s.LockAngleReserve;
        Fill(r.Data.StopFrw(), s.StopFrw + s.StopWander * Normal(), s.StopSpread);
        Fill(r.Data.StopBkw(), s.StopBkw + s.StopWander * Normal(), s.StopSpread);
        Fill(r.Data.BrakeFrw(), s.BrakeFrw, s.BrakeSpread);
        Fill(r.Data.BrakeBkw(), s.BrakeBkw, s.BrakeSpread);
        if (s.BrakeOutlier)
            r.Data.BrakeFrw()[17] = s.BrakeFrw + 5;
        // The unit counts every cycle of its life: 1,000 more around the
        // median, 0.1 s scatter, in its slots.
        if (s.ExchangedBefore)
            counts_ = {};
        for (int i = 0; i < 1000; ++i) {
            const double t = s.CycleMedian + 0.1 * Normal();
            const int slot = std::clamp(static_cast<int>(std::lround(t * 10)) - 15, 0, CycleSlotCount - 1);
            ++counts_[slot];
        }
        r.Data.CycleCounts = counts_;
        r.Bytes = "synthetic read-out " + std::to_string(index);
        r.TakenAt = 1'700'000'000 + 86400LL * index;
        return r;
    }

private:
    double Normal()
    {
        // Box-Muller on the engine's raw output, the same on every library.
        const double u1 = (static_cast<double>(random_()) + 1) / 4294967297.0;
        const double u2 = static_cast<double>(random_()) / 4294967296.0;
        return std::sqrt(-2 * std::log(u1)) * std::cos(2 * M_PI * u2);
    }
    void Fill(std::array<double, AngleRowCount>& angles, double mean, double spread)
    {
        for (auto& a : angles)
            a = std::round((mean + spread * Normal()) * 10) / 10;  // the unit's 0.1 deg steps
    }

    std::mt19937 random_;
    std::array<std::int32_t, CycleSlotCount> counts_{};
    long cycles_ = 50000;
    double overruns_ = 25;
};

// The series kept in a store and read back as the trend, as the command does.
std::vector<TTrendRow> TrendFor(const TShapeOf& shapeOf, int count, unsigned seed = 7)
{
    TSqliteHistoryStore store(":memory:");
    TSyntheticUnit unit(seed);
    for (int i = 0; i < count; ++i)
        store.Add(unit.Next(shapeOf(i), i));
    return TrendOf(store.Readouts({"Synthetic"}));
}

struct TFirstRaised {
    int Index = -1;
    std::vector<std::string> Rules;
};

TFirstRaised FirstRaised(const std::vector<TTrendRow>& trend)
{
    for (std::size_t i = 0; i < trend.size(); ++i) {
        const THealthReport report = HealthOf(trend, i);
        if (report.Level == THealthLevel::Pass)
            continue;
        TFirstRaised first{static_cast<int>(i), {}};
        for (const auto& f : report.Findings)
            if (f.Level != THealthLevel::Pass)
                first.Rules.push_back(f.Rule);
        return first;
    }
    return {};
}

constexpr int Onset = 10;  // the read-out at which a series starts to change

struct THealthCase {
    const char* Name;
    int Count;
    TShapeOf ShapeOf;
    int RaisedBy;  // -1: nothing may be raised; else the last index to catch it
    const char* Rule;
};

const THealthCase kCases[] = {
    {"stable, 100 read-outs", 100, [](int) { return TShape{}; }, -1, nullptr},
    {"stable with a wide scatter", 100,
     [](int) {
         TShape s;
         s.StopSpread = 0.9;
         s.BrakeSpread = 1.0;
         return s;
     },
     -1, nullptr},
    {"stop angle forward drifts +0.2 deg per read-out", 30,
     [](int i) {
         TShape s;
         s.StopFrw += 0.2 * std::max(0, i - Onset + 1);
         return s;
     },
     Onset + 4, "stop-drift-frw"},
    {"stop angle backward drifts -0.2 deg per read-out", 30,
     [](int i) {
         TShape s;
         s.StopBkw -= 0.2 * std::max(0, i - Onset + 1);
         return s;
     },
     Onset + 4, "stop-drift-bkw"},
    {"stop-angle spread grows 10 % per read-out", 30,
     [](int i) {
         TShape s;
         s.StopSpread *= std::pow(1.1, std::max(0, i - Onset + 1));
         return s;
     },
     Onset + 6, "stop-spread"},
    {"brake angle backward grows 0.3 deg per read-out", 30,
     [](int i) {
         TShape s;
         s.BrakeBkw -= 0.3 * std::max(0, i - Onset + 1);
         return s;
     },
     Onset + 4, "brake-bkw"},
    {"cycle time +12 %", 20,
     [](int i) {
         TShape s;
         if (i >= Onset)
             s.CycleMedian = 2.8;
         return s;
     },
     Onset, "cycle-time"},
    {"cycle time +8 % stays within the limit", 20,
     [](int i) {
         TShape s;
         if (i >= Onset)
             s.CycleMedian = 2.7;
         return s;
     },
     -1, nullptr},
    {"overruns per 1,000 cycles rising", 20,
     [](int i) {
         TShape s;
         if (i >= Onset)
             s.OverrunsPer1000 = 3;
         return s;
     },
     Onset, "overruns-frw"},
    {"unit exchanged: a new baseline, nothing raised", 30,
     [](int i) {
         TShape s;
         if (i >= Onset) {
             s.StopFrw = 2.5;
             s.StopSpread = 0.25;
             s.BrakeFrw = 11;
             s.CycleMedian = 3.2;
         }
         s.ExchangedBefore = i == Onset;
         return s;
     },
     -1, nullptr},
    {"the same change without an exchange", 30,
     [](int i) {
         TShape s;
         if (i >= Onset) {
             s.StopFrw = 2.5;
             s.StopSpread = 0.25;
             s.BrakeFrw = 11;
             s.CycleMedian = 3.2;
         }
         return s;
     },
     Onset, "stop-drift-frw"},
    {"one brake stop 5 deg out in one read-out", 30,
     [](int i) {
         TShape s;
         s.BrakeOutlier = i == 20;
         return s;
     },
     -1, nullptr},
    {"sensor defect newly on", 20,
     [](int i) {
         TShape s;
         s.SensorDefect = i >= Onset;
         return s;
     },
     Onset, "fault-flags"},
    {"lock angle reserve newly on", 20,
     [](int i) {
         TShape s;
         s.LockAngleReserve = i >= Onset;
         return s;
     },
     Onset, "fault-flags"},
    {"overruns forward twenty times as often", 20,
     [](int i) {
         TShape s;
         s.OverrunsPer1000 = i >= Onset ? 10 : 0.5;
         return s;
     },
     Onset + 1, "overruns-frw"},
};

TEST(HealthTest, SyntheticSeries)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Name);
        if (c.RaisedBy < 0) {
            // Quiet whatever the chance scatter: several draws of the same unit.
            for (unsigned seed = 1; seed <= 5; ++seed) {
                const TFirstRaised first = FirstRaised(TrendFor(c.ShapeOf, c.Count, seed));
                EXPECT_EQ(first.Index, -1) << "seed " << seed << ": " << (first.Rules.empty() ? "" : first.Rules[0]);
            }
            continue;
        }
        const auto trend = TrendFor(c.ShapeOf, c.Count);
        ASSERT_EQ(trend.size(), static_cast<std::size_t>(c.Count));
        const TFirstRaised first = FirstRaised(trend);
        EXPECT_GE(first.Index, Onset) << "raised before the change";
        EXPECT_LE(first.Index, c.RaisedBy) << "caught too late";
        bool named = false;
        for (const auto& rule : first.Rules)
            named = named || rule.rfind(c.Rule, 0) == 0;
        EXPECT_TRUE(named) << "raised by " << (first.Rules.empty() ? "nothing" : first.Rules[0]);
    }
}

// Every finding names the limit of the grade it gives: an alarm the alarm
// limit and never the warning's alone, a warning the warning limit, a pass
// neither. Over every series above, read-out by read-out.
TEST(HealthTest, EveryReasonNamesTheLimitOfItsGrade)
{
    std::set<std::string> graded;  // "rule level" met
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Name);
        const auto trend = TrendFor(c.ShapeOf, c.Count);
        for (std::size_t i = 0; i < trend.size(); ++i)
            for (const auto& f : HealthOf(trend, i).Findings) {
                const bool alarm = f.Reason.find("; beyond the alarm limit ") != std::string::npos ||
                                   f.Reason.find("; beyond the alarm limit: ") != std::string::npos;
                const bool warn = f.Reason.find("; beyond the warning limit") != std::string::npos;
                EXPECT_EQ(alarm, f.Level == THealthLevel::Alarm) << i << ": " << f.Reason;
                EXPECT_EQ(warn, f.Level == THealthLevel::Warn) << i << ": " << f.Reason;
                if (f.Level != THealthLevel::Pass)
                    graded.insert(std::string(f.Rule) + " " + LevelName(f.Level));
            }
    }
    // The series reach both grades of every kind of rule.
    for (const char* rule : {"stop-drift-frw alarm", "stop-spread-frw alarm", "brake-frw alarm", "cycle-time alarm",
                             "overruns-frw alarm", "fault-flags alarm", "stop-drift-frw warn", "fault-flags warn"})
        EXPECT_EQ(graded.count(rule), 1u) << rule << " among " << ::testing::PrintToString(graded);
}

// The stop-drift rule read-out by read-out: the levels it gives over stretches
// of a series. The baseline is read-outs 0 to 9.
struct TDriftSpan {
    int From, To;  // read-outs, both included
    THealthLevel Level;
};

struct TDriftCase {
    const char* Name;
    int Count;
    TShapeOf ShapeOf;
    std::vector<int> ServiceMarks;
    double Floor;  // the plant's floor, deg; 0: the default
    std::vector<TDriftSpan> Spans;
};

// Single stops scatter 0.5 deg, drawn afresh for each read-out.
TShape Scattered(double shift = 0, double wander = 0)
{
    TShape s;
    s.StopSpread = 0.5;
    s.StopWander = wander;
    s.StopFrw += shift;
    return s;
}

const TDriftCase kDriftCases[] = {
    {"stable, the mean wandering 0.05 deg between read-outs",
     60,
     [](int) { return Scattered(0, 0.05); },
     {},
     0,
     {{0, 59, THealthLevel::Pass}}},
    // The stop moves 0.25 deg per read-out after the baseline; before, this
    // passed until it had moved by degrees.
    {"drifting 0.25 deg per read-out",
     30,
     [](int i) { return Scattered(0.25 * std::max(0, i - 9)); },
     {},
     0,
     {{0, 10, THealthLevel::Pass}, {11, 11, THealthLevel::Warn}, {12, 29, THealthLevel::Alarm}}},
    {"stepped by 1.5 single-stop scatters",
     30,
     [](int i) { return Scattered(i >= 10 ? 0.75 : 0); },
     {},
     0,
     {{0, 9, THealthLevel::Pass}, {10, 10, THealthLevel::Warn}, {11, 29, THealthLevel::Alarm}}},
    {"stepped by 0.5 deg under a plant's floor of 1 deg",
     30,
     [](int i) { return Scattered(i >= 10 ? 0.5 : 0); },
     {},
     1.0,
     {{0, 29, THealthLevel::Pass}}},
    {"a tight unit stepped by 0.08 deg, below the default floor",
     30,
     [](int i) {
         TShape s;
         s.StopFrw += i >= 10 ? 0.08 : 0;
         return s;
     },
     {},
     0,
     {{0, 29, THealthLevel::Pass}}},
    // Worn until read-out 15, serviced: read-out 16 begins a new baseline at
    // the new position.
    {"after a service mark",
     40,
     [](int i) { return Scattered(0.25 * std::clamp(i - 9, 0, 6)); },
     {16},
     0,
     {{12, 15, THealthLevel::Alarm}, {16, 39, THealthLevel::Pass}}},
    // The unit is exchanged at read-out 30; its new segment is too short for
    // a baseline, so nothing is judged there, however far the new one stands.
    {"a short segment",
     36,
     [](int i) {
         TShape s = Scattered(i >= 30 ? 3.0 : 0);
         s.ExchangedBefore = i == 30;
         return s;
     },
     {},
     0,
     {{0, 35, THealthLevel::Pass}}},
};

TEST(HealthTest, StopDriftLevels)
{
    for (const auto& c : kDriftCases) {
        SCOPED_TRACE(c.Name);
        auto trend = TrendFor(c.ShapeOf, c.Count);
        for (const int mark : c.ServiceMarks)
            trend[mark].AfterService = true;
        THealthLimits limits;
        if (c.Floor > 0)
            limits[THealthSetting::DriftFloor] = c.Floor;
        for (const auto& span : c.Spans)
            for (int i = span.From; i <= span.To; ++i) {
                const THealthReport report = HealthOf(trend, i, limits);
                const THealthFinding& f = report.Findings[0];
                ASSERT_STREQ(f.Rule, "stop-drift-frw");
                EXPECT_EQ(LevelName(f.Level), std::string(LevelName(span.Level)))
                    << "read-out " << i << ": " << f.Reason;
            }
    }
}

TEST(HealthTest, DriftReasonsNameTheLimitOfTheirGrade)
{
    const auto trend = TrendFor([](int i) { return Scattered(0.25 * std::max(0, i - 9)); }, 14);
    const struct {
        int Index;
        const char* Says;
        const char* Never;
    } cases[] = {
        {3, "stop angle forward: baseline 4 of 10 read-outs, not judged until it is complete", "beyond"},
        {10, "; warn beyond 0.10\u00b0 (the floor)", "alarm"},
        {11, "; beyond the warning limit 0.10\u00b0 (the floor), alarm beyond 0.20\u00b0 (the floor)", nullptr},
        {13, "; beyond the alarm limit 0.", "warning"},
    };
    for (const auto& c : cases) {
        const THealthReport report = HealthOf(trend, c.Index);
        const std::string& reason = report.Findings[0].Reason;
        EXPECT_NE(reason.find(c.Says), std::string::npos) << c.Index << ": " << reason;
        if (c.Never) {
            EXPECT_EQ(reason.find(c.Never), std::string::npos) << c.Index << ": " << reason;
        }
        EXPECT_EQ(report.BaselineComplete, c.Index >= 9);
        EXPECT_EQ(report.BaselineRows, std::min<std::size_t>(c.Index + 1, 10));
    }
    // At the alarm, the smoothed mean against the baseline of ten read-outs
    // and the scatter of a read-out's mean of 50 stops (0.5 / sqrt(50)).
    const std::string alarm = HealthOf(trend, 13).Findings[0].Reason;
    EXPECT_NE(alarm.find("(10 read-outs, a read-out's mean scatters 0.0"), std::string::npos) << alarm;
}

TEST(HealthTest, LevelsAndReasons)
{
    const auto drift = TrendFor(
        [](int i) {
            TShape s;
            s.StopFrw += 0.2 * i;
            s.LockAngleReserve = i >= 3;
            return s;
        },
        30);
    // Far beyond the drift limit: an alarm that says why in numbers.
    const THealthReport late = HealthOf(drift, 29);
    EXPECT_EQ(late.Level, THealthLevel::Alarm);
    EXPECT_EQ(late.Baseline, 0u);
    const THealthFinding& f = late.Findings[0];
    EXPECT_STREQ(f.Rule, "stop-drift-frw");
    EXPECT_EQ(f.Level, THealthLevel::Alarm);
    EXPECT_NE(f.Reason.find("stop angle forward: smoothed mean"), std::string::npos) << f.Reason;
    // A flag that only warns.
    const auto flags = std::find_if(late.Findings.begin(), late.Findings.end(),
                                    [](const THealthFinding& x) { return std::string(x.Rule) == "fault-flags"; });
    ASSERT_NE(flags, late.Findings.end());
    EXPECT_EQ(flags->Level, THealthLevel::Warn);
    EXPECT_NE(flags->Reason.find("Lock Angle Reserve"), std::string::npos) << flags->Reason;
    // The baseline itself raises nothing.
    EXPECT_EQ(HealthOf(drift, 0).Level, THealthLevel::Pass);
}

TEST(HealthTest, AReadoutMarkedAfterServiceIsTheNewBaseline)
{
    auto trend = TrendFor(
        [](int i) {
            TShape s;
            s.StopFrw += i < 12 ? 0.2 * i : 2.4;  // worn until 12, then steady
            return s;
        },
        30);
    ASSERT_NE(HealthOf(trend, 29).Level, THealthLevel::Pass);
    trend[12].AfterService = true;
    const THealthReport report = HealthOf(trend, 29);
    EXPECT_EQ(report.Baseline, 12u);
    EXPECT_TRUE(report.BaselineComplete);
    EXPECT_EQ(report.Level, THealthLevel::Pass);
}

TEST(TrendTest, CountersPer1000CyclesAndPercentiles)
{
    const auto trend = TrendFor(
        [](int i) {
            TShape s;
            s.OverrunsPer1000 = 2;
            s.ExchangedBefore = i == 2;
            return s;
        },
        4);
    EXPECT_TRUE(std::isnan(trend[0].OverrunsFrwPer1000));
    EXPECT_NEAR(trend[1].OverrunsFrwPer1000, 2.0, 1e-9);
    EXPECT_EQ(trend[2].Segment, 1);
    EXPECT_TRUE(std::isnan(trend[2].OverrunsFrwPer1000)) << "a new segment has no previous read-out";
    EXPECT_NEAR(trend[3].OverrunsFrwPer1000, 2.0, 1e-9);

    const struct {
        std::vector<std::pair<int, int>> slotCounts;
        double median, p90;
    } cases[] = {
        {{{10, 1}}, 2.5, 2.5},         {{{0, 5}, {85, 5}}, 1.5, 10.0}, {{{5, 9}, {20, 1}}, 2.0, 2.0},
        {{{5, 8}, {20, 2}}, 2.0, 3.5}, {{{5, -4}, {6, 1}}, 2.1, 2.1},  // a negative count is none
    };
    for (const auto& c : cases) {
        std::array<std::int32_t, CycleSlotCount> counts{};
        for (const auto& [slot, n] : c.slotCounts)
            counts[slot] = n;
        EXPECT_DOUBLE_EQ(CyclePercentile(counts, 0.5), c.median);
        EXPECT_DOUBLE_EQ(CyclePercentile(counts, 0.9), c.p90);
    }
    EXPECT_TRUE(std::isnan(CyclePercentile({}, 0.5)));

    std::array<double, AngleRowCount> angles{};
    for (int i = 0; i < AngleRowCount; ++i)
        angles[i] = i % 2 ? -3.0 : 1.0;
    const TAngleStats s = AngleStatsOf(angles);
    EXPECT_DOUBLE_EQ(s.Mean, -1.0);
    EXPECT_NEAR(s.Spread, std::sqrt(4.0 * 50 / 49), 1e-12);
    EXPECT_DOUBLE_EQ(s.MaxAbs, 3.0);
}

}  // namespace
