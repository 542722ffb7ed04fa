#pragma once
// One unit's read-outs as a trend: per read-out its counters and their rise
// per 1,000 cycles, the angle statistics and the cycle-time percentiles.

#include <cstdint>
#include <vector>

#include "history/HistoryStore.h"

struct TAngleStats {
    double Mean = 0;
    double Spread = 0;  // sample standard deviation of the 50 angles
    double MaxAbs = 0;  // the largest magnitude (a brake angle's worst case)
};

struct TTrendRow {
    std::int64_t Id = 0;
    std::int64_t TakenAt = 0;
    int Segment = 0;
    bool AfterService = false;
    std::int64_t Cycles = 0, OverrunsFrw = 0, OverrunsBkw = 0, Aborts = 0;
    // Increase per 1,000 cycles since the read-out before in the same segment;
    // NaN for the first of a segment and when no cycle passed.
    double OverrunsFrwPer1000 = 0, OverrunsBkwPer1000 = 0, AbortsPer1000 = 0;
    TAngleStats StopFrw, StopBkw, BrakeFrw, BrakeBkw;
    // Seconds; NaN when the histogram counts nothing.
    double CycleMedian = 0, CycleP90 = 0;
    // The median of the cycles counted since the read-out before in the same
    // segment: the unit's histogram holds its whole life, in which a recent
    // change drowns. The whole histogram's where there is no read-out before
    // or the counts did not only grow.
    double RecentCycleMedian = 0;
    std::uint32_t Lamps = 0;
};

TAngleStats AngleStatsOf(const std::array<double, AngleRowCount>& angles);

// The cycle time a histogram slot stands for: slot 0 counts up to 1.5 s,
// slots 1 ... 84 1.6 s ... 9.9 s, slot 85 10 s and more.
double SlotSeconds(int slot);
// The slot time at which the counts reach the fraction p (0 < p <= 1) of
// their total (nearest rank); negative counts are taken as none.
double CyclePercentile(const std::array<std::int32_t, CycleSlotCount>& counts, double p);

using TCycleCounts = std::array<std::int32_t, CycleSlotCount>;

// What a read-out's row holds without another read-out: its counters, lamps,
// angle statistics and cycle-time percentiles. A store keeps these figures
// beside each read-out, so a trend needs no angle lists.
TTrendRow TrendRowOf(const TReadoutRow& readout);
// Completes `row` with what it owes to the read-out before it in the unit's
// series (`previous`, nothing for the first): within a segment, the counters'
// rise per 1,000 cycles and the median of the cycles counted since.
void FollowOn(TTrendRow& row, const TCycleCounts& counts, const TTrendRow* previous,
              const TCycleCounts* previousCounts);

// The rows in the order given (oldest first, as IHistoryStore::Readouts).
std::vector<TTrendRow> TrendOf(const std::vector<TReadoutRow>& readouts);
