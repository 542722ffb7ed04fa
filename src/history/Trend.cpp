/*
 * Turns a unit's read-outs, oldest first, into trend rows. TrendRowOf works out the figures that
 * need only one read-out, then FollowOn adds those that compare it with the row and cycle
 * histogram just before it. TrendOf carries that earlier row from one step to the next and starts
 * the comparison again wherever the segment changes.
 */
#include "history/Trend.h"

#include <cmath>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Rise of a counter per 1,000 cycles. For example, a counter going from 12 to 15 while the cycles
// go from 4000 to 6000 gives 1000 * 3 / 2000 = 1.5. NaN when the cycles did not rise.
double Per1000(std::int64_t counter, std::int64_t previousCounter, std::int64_t cycles, std::int64_t previousCycles)
{
    const std::int64_t cycleRise = cycles - previousCycles;
    if (cycleRise <= 0)
        return NaN;
    return 1000.0 * static_cast<double>(counter - previousCounter) / static_cast<double>(cycleRise);
}

}  // namespace

TAngleStats AngleStatsOf(const std::array<double, AngleRowCount>& angles)
{
    TAngleStats s;
    double sum = 0;
    for (const double a : angles) {
        sum += a;
        s.MaxAbs = std::max(s.MaxAbs, std::fabs(a));
    }
    // Spread divides by the count less one, the sample deviation; MaxAbs starts at 0, so it is
    // never negative.
    s.Mean = sum / AngleRowCount;
    double squares = 0;
    for (const double a : angles)
        squares += (a - s.Mean) * (a - s.Mean);
    s.Spread = std::sqrt(squares / (AngleRowCount - 1));
    return s;
}

double SlotSeconds(int slot)
{
    if (slot <= 0)
        return 1.5;
    if (slot >= CycleSlotCount - 1)
        return 10.0;
    // Slot 1 gives 16 / 10.0 = 1.6 s and each further slot adds 0.1 s.
    return (slot + 15) / 10.0;
}

double CyclePercentile(const std::array<std::int32_t, CycleSlotCount>& counts, double p)
{
    double total = 0;
    for (const auto c : counts)
        total += std::max(0, c);
    if (total <= 0)
        return NaN;
    // Nearest rank: with counts totalling 10 and p = 0.5, the rank is 5, and the first slot whose
    // running sum reaches 5 is returned.
    const double rank = std::ceil(p * total);
    double seen = 0;
    for (int slot = 0; slot < CycleSlotCount; ++slot) {
        seen += std::max(0, counts[slot]);
        if (seen >= rank)
            return SlotSeconds(slot);
    }
    // Reached only when the rank exceeds the total, as for p above 1.
    return SlotSeconds(CycleSlotCount - 1);
}

TTrendRow TrendRowOf(const TReadoutRow& r)
{
    TTrendRow t;
    const auto& v = r.Values;
    t.Id = r.Id;
    t.TakenAt = r.TakenAt;
    t.Segment = r.Segment;
    t.AfterService = r.AfterService;
    t.Cycles = v.Cycles;
    t.OverrunsFrw = v.OverrunsFrw;
    t.OverrunsBkw = v.OverrunsBkw;
    t.Aborts = v.Aborts;
    t.Lamps = v.Lamps;
    t.CycleMedian = CyclePercentile(v.CycleCounts, 0.5);
    t.CycleP90 = CyclePercentile(v.CycleCounts, 0.9);
    t.StopFrw = AngleStatsOf(v.StopFrw());
    t.StopBkw = AngleStatsOf(v.StopBkw());
    t.BrakeFrw = AngleStatsOf(v.BrakeFrw());
    t.BrakeBkw = AngleStatsOf(v.BrakeBkw());
    return t;
}

void FollowOn(TTrendRow& t, const TCycleCounts& counts, const TTrendRow* previous, const TCycleCounts* previousCounts)
{
    // The whole histogram's median stays whenever no usable difference can be taken.
    t.RecentCycleMedian = t.CycleMedian;
    if (!previous || !previousCounts || previous->Segment != t.Segment) {
        t.OverrunsFrwPer1000 = t.OverrunsBkwPer1000 = t.AbortsPer1000 = NaN;
        return;
    }
    TCycleCounts added{};
    bool grew = true;
    // The loop stops at the first slot that shrank or rose beyond the int32 range; the whole
    // median is then kept.
    for (int slot = 0; slot < CycleSlotCount && grew; ++slot) {
        // Counts taken apart as 64 bits: a garbled one must not overflow.
        const std::int64_t rise = std::int64_t{counts[slot]} - (*previousCounts)[slot];
        grew = rise >= 0 && rise <= std::numeric_limits<std::int32_t>::max();
        added[slot] = grew ? static_cast<std::int32_t>(rise) : 0;
    }
    // All-zero differences, meaning no cycle since the read-out before, give NaN here and also
    // keep the whole median.
    if (grew && std::isfinite(CyclePercentile(added, 0.5)))
        t.RecentCycleMedian = CyclePercentile(added, 0.5);
    const TTrendRow& p = *previous;
    t.OverrunsFrwPer1000 = Per1000(t.OverrunsFrw, p.OverrunsFrw, t.Cycles, p.Cycles);
    t.OverrunsBkwPer1000 = Per1000(t.OverrunsBkw, p.OverrunsBkw, t.Cycles, p.Cycles);
    t.AbortsPer1000 = Per1000(t.Aborts, p.Aborts, t.Cycles, p.Cycles);
}

std::vector<TTrendRow> TrendOf(const std::vector<TReadoutRow>& readouts)
{
    std::vector<TTrendRow> rows;
    rows.reserve(readouts.size());
    const TReadoutRow* previous = nullptr;
    for (const auto& r : readouts) {
        TTrendRow t = TrendRowOf(r);
        // The row before is rows.back(), the row built for the previous read-out.
        FollowOn(t, r.Values.CycleCounts, previous ? &rows.back() : nullptr,
                 previous ? &previous->Values.CycleCounts : nullptr);
        rows.push_back(t);
        previous = &r;
    }
    return rows;
}
