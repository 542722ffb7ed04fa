/*
 * Test helpers that compare two trend rows field by field with googletest expectations, so a
 * mismatch reports every differing figure instead of stopping at the first. ExpectSameTrendRow
 * checks ids, times, segment, counters and lamps exactly, then hands each floating figure to
 * ExpectSameNumber. A scoped trace names the read-out id, so failures raised inside the loops say
 * which row they came from.
 */
#pragma once
// Two trend rows alike in every figure (NaN alike NaN): a trend a store reads
// from the figures it keeps must be the trend of the read-outs themselves.

#include <gtest/gtest.h>

#include <cmath>

#include "history/Trend.h"

inline void ExpectSameNumber(double a, double b, const char* what)
{
    // NaN never equals itself, so a plain comparison would fail on two rows that both lack a
    // figure; here both must be NaN or neither.
    if (std::isnan(a) || std::isnan(b))
        EXPECT_EQ(std::isnan(a), std::isnan(b)) << what << ": " << a << " against " << b;
    else
        EXPECT_DOUBLE_EQ(a, b) << what;
}

inline void ExpectSameTrendRow(const TTrendRow& a, const TTrendRow& b)
{
    SCOPED_TRACE("trend row of read-out " + std::to_string(a.Id));
    EXPECT_EQ(a.Id, b.Id);
    EXPECT_EQ(a.TakenAt, b.TakenAt);
    EXPECT_EQ(a.Segment, b.Segment);
    EXPECT_EQ(a.AfterService, b.AfterService);
    EXPECT_EQ(a.Cycles, b.Cycles);
    EXPECT_EQ(a.OverrunsFrw, b.OverrunsFrw);
    EXPECT_EQ(a.OverrunsBkw, b.OverrunsBkw);
    EXPECT_EQ(a.Aborts, b.Aborts);
    EXPECT_EQ(a.Lamps, b.Lamps);
    // Pointers to members let one loop check the mean, spread and largest size of all four angle
    // sets, each failure labelled with its name.
    const struct {
        const TAngleStats TTrendRow::*Stats;
        const char* Name;
    } angles[] = {{&TTrendRow::StopFrw, "stop forward"},
                  {&TTrendRow::StopBkw, "stop backward"},
                  {&TTrendRow::BrakeFrw, "brake forward"},
                  {&TTrendRow::BrakeBkw, "brake backward"}};
    for (const auto& angle : angles) {
        ExpectSameNumber((a.*angle.Stats).Mean, (b.*angle.Stats).Mean, angle.Name);
        ExpectSameNumber((a.*angle.Stats).Spread, (b.*angle.Stats).Spread, angle.Name);
        ExpectSameNumber((a.*angle.Stats).MaxAbs, (b.*angle.Stats).MaxAbs, angle.Name);
    }
    ExpectSameNumber(a.CycleMedian, b.CycleMedian, "median");
    ExpectSameNumber(a.CycleP90, b.CycleP90, "90th percentile");
    ExpectSameNumber(a.RecentCycleMedian, b.RecentCycleMedian, "recent median");
    ExpectSameNumber(a.OverrunsFrwPer1000, b.OverrunsFrwPer1000, "overruns forward");
    ExpectSameNumber(a.OverrunsBkwPer1000, b.OverrunsBkwPer1000, "overruns backward");
    ExpectSameNumber(a.AbortsPer1000, b.AbortsPer1000, "abortions");
}
