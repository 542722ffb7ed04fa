// Health events: series of read-outs kept by the keeper, as every program
// keeps them, give exactly the changes of the unit's health, each once.

#include <gtest/gtest.h>

#include <functional>

#include "history/HealthEvents.h"
#include "history/Keeper.h"
#include "history/SqliteHistoryStore.h"

namespace {

// One read-out of the series, or what is done instead of a new one.
struct TStep {
    // Keep adds a fresh read-out; KeepAgain keeps the last kept read-out once more and must not be
    // added; KeepOlder keeps one stamped before all the others; MarkService adds nothing but marks
    // the previous read-out as after service.
    enum TAct { Keep, KeepAgain, KeepOlder, MarkService } Act = Keep;
    double Shift = 0;  // of the forward stop, deg
    // An exchanged unit restarts its cycle counter at 2000, below the previous count; the series
    // expect that drop to begin a new segment.
    bool Exchanged = false;
    bool ReserveLamp = false;  // Lock Angle Reserve: a warning flag
    bool SensorLamp = false;   // Sensor Defect: a serious one
};

using TStepOf = std::function<TStep(int)>;

// Builds count steps from stepOf(0) to stepOf(count - 1), then appends then; Steps(14, Drifting,
// {a, b}) gives 16 steps, with a and b at indices 14 and 15.
std::vector<TStep> Steps(int count, const TStepOf& stepOf, std::vector<TStep> then = {})
{
    std::vector<TStep> steps;
    for (int i = 0; i < count; ++i)
        steps.push_back(stepOf(i));
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

// No shift for steps 0 to 9, then 0.25 deg more per step: 0.25 at step 10, 0.5 at 11, 0.75 at 12,
// where the series expect warn and then alarm.
TStep Drifting(int i) { return {TStep::Keep, 0.25 * std::max(0, i - 9)}; }

struct TExpected {
    // Indexes both the steps and the per-step ids and told vectors of the test.
    int Step;  // the step whose read-out made it
    THealthLevel From, To;
    const char* Reason;  // found in the first reason
};

struct TSeries {
    const char* Name;
    std::vector<TStep> Steps;
    // Expected in the order HealthEvents lists them.
    std::vector<TExpected> Events;
};

using L = THealthLevel;
// Only a substring: the reason's full text is not pinned.
const char* const kDrift = "stop angle forward: smoothed mean";

const TSeries kSeries[] = {
    {"stable", Steps(16, [](int) { return TStep{}; }), {}},
    {"drifting into warn, then alarm",
     Steps(16, Drifting),
     {{11, L::Pass, L::Warn, kDrift}, {12, L::Warn, L::Alarm, kDrift}}},
    {"the same state twice: the same bytes again, an older read-out, more of the alarm",
     Steps(14, Drifting, {{TStep::KeepAgain}, {TStep::KeepOlder}, {TStep::Keep, 1.5}}),
     {{11, L::Pass, L::Warn, kDrift}, {12, L::Warn, L::Alarm, kDrift}}},
    {"back to pass after a service mark",
     Steps(14, Drifting, {{TStep::MarkService}, {TStep::Keep, 1.0}}),
     {{11, L::Pass, L::Warn, kDrift},
      {12, L::Warn, L::Alarm, kDrift},
      {14, L::Alarm, L::Pass, "the baseline begins anew at read-out"}}},
    {"back to pass in a new segment",
     Steps(14, Drifting, {{TStep::Keep, 3.0, true}, {TStep::Keep, 3.0}}),
     {{11, L::Pass, L::Warn, kDrift},
      {12, L::Warn, L::Alarm, kDrift},
      {14, L::Alarm, L::Pass, "a new segment begins at read-out"}}},
    {"flags on and off",
     Steps(6,
           [](int i) {
               // The reserve lamp is on for steps 2 to 4 and the sensor lamp for step 4 only, so
               // step 3 repeats the warn state and must make no event.
               TStep s;
               s.ReserveLamp = i == 2 || i == 3 || i == 4;
               s.SensorLamp = i == 4;
               return s;
           }),
     {{2, L::Pass, L::Warn, "Lock Angle Reserve"},
      {4, L::Warn, L::Alarm, "fault flags newly on"},
      {5, L::Alarm, L::Pass, "every rule passes"}}},
};

// A unit whose 50 single stops scatter 0.5 deg about their mean, the same
// in every read-out, so that only what a step changes changes.
TNewReadout ReadoutOf(const TStep& s, int index, long cycles)
{
    TUnitData d;
    d.Location = "Hall 7";
    d.edtCntCycles = std::to_string(cycles);
    d.edtCntOverrunFrw = d.edtCntOverrunBkw = d.edtCntAborted = "0";
    d.shpErrLockAngleReserve = s.ReserveLamp;
    d.shpErrSensor = s.SensorLamp;
    // Alternating ±0.5 keeps each mean at its base value and the scatter fixed, so only Shift
    // moves the forward stop.
    for (int row = 0; row < AngleRowCount; ++row) {
        const double scatter = row % 2 ? 0.5 : -0.5;
        d.StopFrw()[row] = 0.3 + s.Shift + scatter;
        d.StopBkw()[row] = -0.4 + scatter;
        d.BrakeFrw()[row] = 8.0 + scatter / 2;
        d.BrakeBkw()[row] = -7.5 + scatter / 2;
    }
    // Every cycle falls in one histogram slot, so the cycle-time histogram keeps the same shape in
    // every read-out.
    d.CycleCounts[10] = static_cast<std::int32_t>(cycles);
    // One day apart per index, so step order is also time order, except for a KeepOlder step.
    TNewReadout r = UploadedReadout(d, "read-out " + std::to_string(index), 1'760'000'000 + 86'400LL * index);
    r.UnitName = "press-07";
    return r;
}

TEST(HealthEventsTest, SeriesGiveExactlyTheirChanges)
{
    for (const TSeries& series : kSeries) {
        SCOPED_TRACE(series.Name);
        // A fresh in-memory store per series, so no series sees another's history.
        TSqliteHistoryStore store(":memory:");
        const TUnitKey unit{"press-07", true};
        std::vector<std::int64_t> ids;                  // per step, the read-out it made or marked
        std::vector<std::optional<THealthEvent>> told;  // what the keeper returned
        // Each non-exchanged read-out adds 2000 cycles, so counts only rise within a segment.
        long cycles = 10'000;
        TNewReadout last;
        for (std::size_t i = 0; i < series.Steps.size(); ++i) {
            const TStep& s = series.Steps[i];
            std::optional<THealthEvent> event;
            if (s.Act == TStep::MarkService) {
                ASSERT_TRUE(store.SetAfterService(ids.back(), true));
                event = NoteHealthChange(store, unit);
                // The marked read-out's id is repeated so that ids stays aligned with step
                // indices.
                ids.push_back(ids.back());
            } else {
                cycles = s.Exchanged ? 2000 : cycles + 2000;
                // last is updated only by Keep steps, so KeepAgain always re-keeps the most recent
                // plain read-out.
                TNewReadout r = s.Act == TStep::KeepAgain ? last : ReadoutOf(s, static_cast<int>(i), cycles);
                if (s.Act == TStep::KeepOlder)
                    r.TakenAt = 1'700'000'000;
                const TKept kept = KeepReadout(store, r);
                // Only the repeated bytes may be refused; an older read-out is still added.
                EXPECT_EQ(kept.Added, s.Act != TStep::KeepAgain);
                event = kept.Event;
                ids.push_back(kept.Id);
                if (s.Act == TStep::Keep)
                    last = r;
            }
            told.push_back(event);
        }

        const auto events = HealthEvents(store);
        ASSERT_EQ(events.size(), series.Events.size());
        std::size_t toldCount = 0;
        for (const auto& t : told)
            toldCount += t.has_value();
        // An event that no step's caller received would mean the keeper wrote it silently.
        EXPECT_EQ(toldCount, events.size()) << "each event is handed to the caller that wrote it";
        for (std::size_t e = 0; e < events.size(); ++e) {
            const TExpected& want = series.Events[e];
            const THealthEvent& got = events[e];
            SCOPED_TRACE("event " + std::to_string(e));
            EXPECT_EQ(got.Unit, unit);
            EXPECT_EQ(LevelName(got.From), std::string(LevelName(want.From)));
            EXPECT_EQ(LevelName(got.To), std::string(LevelName(want.To)));
            EXPECT_EQ(got.ReadoutId, ids[want.Step]);
            ASSERT_TRUE(told[want.Step]) << "written by step " << want.Step;
            EXPECT_EQ(told[want.Step]->Id, got.Id);
            ASSERT_FALSE(got.Reasons.empty());
            EXPECT_NE(got.Reasons[0].find(want.Reason), std::string::npos) << got.Reasons[0];
            // The event is dated by its read-out's TakenAt, not by when it was written.
            EXPECT_EQ(got.At, store.Readout(got.ReadoutId)->TakenAt);
        }
    }
}

// Two units alarm in turn, then events are filtered by unit and by a lower time bound, and a
// replacing save must move an event without making a new one.
TEST(HealthEventsTest, ListedByUnitAndTimeAndFollowingASave)
{
    TSqliteHistoryStore store(":memory:");
    long cycles = 10'000;
    auto keep = [&](const char* name, int index, bool sensor, TKeepOptions options = {}) {
        TStep s;
        s.SensorLamp = sensor;
        TNewReadout r = ReadoutOf(s, index, cycles += 2000);
        r.UnitName = name;
        return KeepReadout(store, r, options);
    };
    keep("press-07", 0, false);
    keep("press-08", 1, false);
    const TKept alarm7 = keep("press-07", 2, true);
    const TKept alarm8 = keep("press-08", 3, true);
    ASSERT_TRUE(alarm7.Event && alarm8.Event);

    EXPECT_EQ(HealthEvents(store).size(), 2u);
    // Filters on unit press-08 with a time bound of 0.
    const auto of8 = HealthEvents(store, {TUnitKey{"press-08", true}, 0});
    ASSERT_EQ(of8.size(), 1u);
    EXPECT_EQ(of8[0].ReadoutId, alarm8.Id);
    EXPECT_EQ(HealthEvents(store, {std::nullopt, alarm8.Event->At}).size(), 1u);
    // The bound is inclusive: at the event's time it is listed, one second later it is not.
    EXPECT_EQ(HealthEvents(store, {std::nullopt, alarm8.Event->At + 1}).size(), 0u);

    // The desktop saves the uploaded read-out under another text: the event
    // names the read-out that is kept now.
    TKeepOptions save;
    save.Replacing = alarm8.Id;
    TStep s;
    s.SensorLamp = true;
    TNewReadout saved = ReadoutOf(s, 3, cycles);
    saved.UnitName = "press-08";
    // Changed bytes make this a different read-out from the one it replaces, so it gets its own
    // id.
    saved.Bytes += " saved";
    const TKept kept = KeepReadout(store, saved, save);
    ASSERT_NE(kept.Id, alarm8.Id);
    // The replacement has the same alarm, so no new event comes from it; the existing one is
    // repointed instead.
    EXPECT_FALSE(kept.Event) << "the same alarm, announced already";
    EXPECT_EQ(HealthEventById(store, alarm8.Event->Id)->ReadoutId, kept.Id);
}

}  // namespace
