// The schedule of many sessions, with stand-in sessions: the cap, one session
// per port, retries with their pauses, the time limit, the stop, the summary.

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <set>
#include <mutex>
#include <thread>

#include "fleet/Fleet.h"
#include "fleet/Summary.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every unit gets the port text "COM1". Which units share a port reaches TFleet only through the
// keys vector each test passes beside the units. The fifth field counts from 1, since size() is
// read before each push.
std::vector<TInventoryUnit> Units(const std::vector<std::string>& names)
{
    std::vector<TInventoryUnit> units;
    for (const auto& name : names)
        units.push_back({name, "COM1", name, "", int(units.size() + 1), 0});
    return units;
}

// The firmware text names the unit, so a test can check that each outcome carries the data of its
// own session and not another's.
TSessionResult Success(const TInventoryUnit& unit)
{
    TSessionResult r;
    r.Succeeded = r.Answered = true;
    r.Data.edtFirmwareRev = "V1 " + unit.Name;
    r.Data.edtCntCycles = "42";
    return r;
}

// The error code is errno-style. The answered flag says whether the unit replied, and that changes
// how often TFleet tries again.
TSessionResult Failure(TUnitErrorKind kind, int error, bool answered = false)
{
    TSessionResult r;
    r.Error = {kind, std::uint32_t(error), "stand-in"};
    r.Answered = answered;
    return r;
}

// Short pauses keep the retry tests fast. The doubling runs 20, 40, 80 ms and stops growing at 200
// ms. The 10 s limit only catches a hung session.
TFleetOptions Quick()
{
    TFleetOptions o;
    o.FirstPause = 20ms;
    o.MaxPause = 200ms;
    o.TimeLimit = 10s;
    return o;
}

// Records every observer call.
class TRecorder : public TFleetObserver {
public:
    // Sessions run on several threads, so each call takes the lock. Calls are kept per unit index,
    // in the order they arrived.
    void Changed(std::size_t unit, const TUnitStatus& status) override
    {
        std::lock_guard lock(mutex);
        calls[unit].push_back(status);
    }
    std::mutex mutex;
    std::map<std::size_t, std::vector<TUnitStatus>> calls;
};

}  // namespace

// Sessions of different ports run at once: each waits until the cap's
// number of sessions are inside together, which a schedule that runs them
// one by one never reaches. Sessions of one port never overlap.
TEST(Fleet, RunsUpToTheCapAtOnceAndOnePerPort)
{
    // With Parallel 0, five run together, not six: "a1" and "a2" share key A, so only five
    // distinct ports can be busy at once.
    struct TCase {
        int Parallel;
        int ExpectedTogether;
    } const cases[] = {{3, 3}, {0, 5}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Parallel);
        auto units = Units({"a1", "a2", "b", "c", "d", "e"});
        const std::vector<std::string> keys = {"A", "A", "B", "C", "D", "E"};
        std::mutex mutex;
        std::condition_variable cv;
        int inside = 0, most = 0;
        std::map<std::string, int> perKey;
        bool sharedPort = false;
        TFleetOptions options = Quick();
        options.Parallel = c.Parallel;
        // The session derives its key from the first letter of the name ("a1" and "a2" give "a").
        // This matches the keys vector.
        TFleet fleet(units, keys, options, [&](const TInventoryUnit& unit, TSessionControl&) {
            const std::string key = unit.Name.substr(0, 1);
            std::unique_lock lock(mutex);
            ++inside;
            most = std::max(most, inside);
            // Checked before the wait. A second session of one key that gets inside while the
            // first still waits is a shared port.
            sharedPort = sharedPort || ++perKey[key] > 1;
            // Wakes the sessions already waiting so they re-check the predicate against the new
            // count.
            cv.notify_all();
            // If the scheduler never lets that many in at once, the wait gives up after 3 s. Then
            // most stays below the expected count and the check after Run fails.
            cv.wait_for(lock, 3s, [&] { return most >= c.ExpectedTogether; });
            --inside;
            --perKey[key];
            return Success(unit);
        });
        // No observer is passed here. Only the outcomes and the counters gathered above are
        // checked.
        const auto outcomes = fleet.Run(nullptr);
        EXPECT_EQ(most, c.ExpectedTogether);
        EXPECT_FALSE(sharedPort);
        for (const auto& o : outcomes) {
            EXPECT_TRUE(o.Succeeded) << o.Name;
            EXPECT_EQ(o.Tries, 1);
            EXPECT_EQ(o.Data.edtFirmwareRev, "V1 " + o.Name);
        }
    }
}

TEST(Fleet, RetriesWhatMayPassAfterAGrowingPause)
{
    struct TCase {
        const char* What;
        // Tries beyond the list reuse its last entry. An empty entry {} has no reason and so turns
        // into a success.
        std::vector<TSessionResult> Tries;  // the last one repeats
        int Retries;
        bool Succeeded;
        int ExpectedTries;
        // Examples: "busy, then free" with 2 retries fails twice with EBUSY and succeeds on try 3.
        // An answered UploadError gets only one more try even with 5 retries. ENOENT and EACCES
        // get none at all.
        TFailureKind Kind;
    } const cases[] = {
        {"busy, then free",
         {Failure(TUnitErrorKind::CannotOpenPort, EBUSY), Failure(TUnitErrorKind::CannotOpenPort, EBUSY), {}},
         2,
         true,
         3,
         TFailureKind::None},
        {"refused throughout",
         {Failure(TUnitErrorKind::CannotOpenPort, ECONNREFUSED)},
         2,
         false,
         3,
         TFailureKind::Refused},
        {"silent throughout", {Failure(TUnitErrorKind::UploadError, ETIMEDOUT)}, 1, false, 2, TFailureKind::NoAnswer},
        {"no retries asked", {Failure(TUnitErrorKind::CannotOpenPort, EBUSY)}, 0, false, 1, TFailureKind::PortBusy},
        {"damaged data: once more",
         {Failure(TUnitErrorKind::UploadError, 0, true)},
         5,
         false,
         2,
         TFailureKind::UploadError},
        {"damaged once, then whole",
         {Failure(TUnitErrorKind::UploadError, 0, true), {}},
         5,
         true,
         2,
         TFailureKind::None},
        {"missing port: never again",
         {Failure(TUnitErrorKind::CannotOpenPort, ENOENT)},
         5,
         false,
         1,
         TFailureKind::PortMissing},
        {"permission refused: never again",
         {Failure(TUnitErrorKind::CannotOpenPort, EACCES)},
         5,
         false,
         1,
         TFailureKind::Permission},
        // One of 64 units behind one ser2net, --retries 1: the server hung
        // up while the port was opened, and the next try read it.
        {"dropped while opening, then read",
         {Failure(TUnitErrorKind::CannotOpenPort, ECONNRESET), {}},
         1,
         true,
         2,
         TFailureKind::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TFleetOptions options = Quick();
        options.Retries = c.Retries;
        std::vector<Clock::time_point> starts;
        TFleet fleet(Units({"u"}), {"A"}, options, [&](const TInventoryUnit& unit, TSessionControl&) {
            starts.push_back(Clock::now());
            // The index is the number of tries so far, minus one, clamped to the list. For the
            // list {busy, busy, {}} the tries read entries 0, 1, 2. A fourth try would read entry
            // 2 again.
            const TSessionResult& r = c.Tries[std::min(starts.size(), c.Tries.size()) - 1];
            return r.Error.Reason.empty() ? Success(unit) : r;
        });
        TRecorder recorder;
        const auto outcomes = fleet.Run(&recorder);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].Succeeded, c.Succeeded);
        EXPECT_EQ(outcomes[0].Tries, c.ExpectedTries);
        EXPECT_EQ(starts.size(), std::size_t(c.ExpectedTries));
        EXPECT_STREQ(FailureKindName(outcomes[0].Failure), FailureKindName(c.Kind));
        // Pauses of 20, 40, 80 ms ... between the tries.
        for (std::size_t i = 1; i < starts.size(); ++i)
            EXPECT_GE(starts[i] - starts[i - 1], 20ms * (1 << (i - 1))) << "before try " << i + 1;
        // The observer saw each retry and the end.
        const auto& calls = recorder.calls[0];
        // The status the observer last heard must be the unit's end, success or failure.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().Phase, c.Succeeded ? TUnitPhase::Succeeded : TUnitPhase::Failed);
        // One Retrying status is expected per try after the first. For "busy, then free" that
        // gives 3 tries and 2 retries.
        const auto retries = std::count_if(calls.begin(), calls.end(),
                                           [](const TUnitStatus& s) { return s.Phase == TUnitPhase::Retrying; });
        EXPECT_EQ(retries, c.ExpectedTries - 1);
        // Each retry and a failure carry the reason, as summary.csv gives it.
        for (const TUnitStatus& s : calls) {
            // Only Retrying and Failed statuses must carry a reason. Waiting, Reading and
            // Succeeded may leave it empty.
            if (s.Phase == TUnitPhase::Retrying || s.Phase == TUnitPhase::Failed) {
                EXPECT_NE(s.Reason, "");
            }
        }
    }
}

// A try that runs past its limit is stopped and reported as such; the unit
// beside it is not affected.
TEST(Fleet, ATryPastItsTimeLimitIsStopped)
{
    TFleetOptions options = Quick();
    // The hung session waits on the stop hook. Only the time limit can fire that hook, so the test
    // passes only if the limit stops it.
    options.TimeLimit = 300ms;
    TFleet fleet(Units({"hung", "fine"}), {"A", "B"}, options,
                 [](const TInventoryUnit& unit, TSessionControl& control) {
                     if (unit.Name == "fine")
                         return Success(unit);
                     std::atomic<bool> hooked{false};
                     // The hook is the only way out of the loop before 10 s, so a Seconds far
                     // below 10 shows the limit fired.
                     control.SetStopHook([&] { hooked = true; });
                     const auto start = Clock::now();
                     while (!hooked && Clock::now() - start < 10s)
                         std::this_thread::sleep_for(5ms);
                     return Failure(TUnitErrorKind::Interrupted, 0, true);
                 });
    const auto outcomes = fleet.Run(nullptr);
    EXPECT_FALSE(outcomes[0].Succeeded);
    EXPECT_EQ(outcomes[0].Failure, TFailureKind::TimeLimit);
    // A try stopped by its time limit is not tried again, so one try is expected.
    EXPECT_EQ(outcomes[0].Tries, 1);
    EXPECT_LT(outcomes[0].Seconds, 5.0);
    // The reason must state the limit in seconds: 300 ms gives "0.3 s".
    EXPECT_NE(outcomes[0].Error.Reason.find("0.3 s"), std::string::npos) << outcomes[0].Error.Reason;
    EXPECT_TRUE(outcomes[1].Succeeded);
}

// The operator's stop: running sessions hear it, waiting units never start,
// a unit waiting to retry does not wait its pause out.
TEST(Fleet, StopEndsEverySessionAndStartsNoMore)
{
    TFleetOptions options = Quick();
    // A cap of 2 lets "long" and "retry" start first. The 30 s first pause keeps "retry" waiting
    // in its pause when the stop comes. The run ending within 10 s shows the pause was cut short.
    options.Parallel = 2;
    options.FirstPause = 30s;
    std::atomic<int> started{0};
    std::set<std::string> ran;
    std::mutex mutex;
    TFleet fleet(Units({"long", "retry", "later1", "later2"}), {"A", "B", "C", "D"}, options,
                 [&](const TInventoryUnit& unit, TSessionControl& control) {
                     {
                         std::lock_guard lock(mutex);
                         ran.insert(unit.Name);
                     }
                     // Counted after the name is recorded, so when the stopper sees two starts,
                     // both names are already in ran.
                     ++started;
                     if (unit.Name == "retry")
                         return Failure(TUnitErrorKind::CannotOpenPort, EBUSY);
                     if (unit.Name != "long")
                         return Success(unit);
                     std::atomic<bool> stopped{false};
                     control.SetStopHook([&] { stopped = true; });
                     const auto start = Clock::now();
                     while (!stopped && Clock::now() - start < 10s)
                         std::this_thread::sleep_for(5ms);
                     return Failure(TUnitErrorKind::Interrupted, 0, true);
                 });
    // Stops the fleet from outside once both first units have run.
    std::thread stopper([&] {
        // Waits until both capped sessions have started. The extra 50 ms lets "retry" fail and
        // enter its pause before the stop.
        while (started < 2)
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(50ms);
        fleet.Stop();
    });
    const auto begin = Clock::now();
    const auto outcomes = fleet.Run(nullptr);
    stopper.join();
    EXPECT_LT(Clock::now() - begin, 10s);
    // "later1" may have started in the gap between "retry" and the stop;
    // "later2" can only start after one of them, so at most one more ran.
    EXPECT_EQ(outcomes[0].Failure, TFailureKind::Interrupted);
    // The stop replaces the "retry" unit's busy-port failure with Interrupted, after its single
    // try.
    EXPECT_EQ(outcomes[1].Failure, TFailureKind::Interrupted);
    EXPECT_EQ(outcomes[1].Tries, 1);
    // Any unit whose session never ran must still appear, as interrupted with zero tries.
    for (const auto& o : outcomes) {
        if (!ran.count(o.Name)) {
            EXPECT_EQ(o.Failure, TFailureKind::Interrupted) << o.Name;
            EXPECT_EQ(o.Tries, 0) << o.Name;
        }
    }
}

TEST(Fleet, UnitsOfOneNameAreRefusedAndTheOthersRead)
{
    auto units = Units({"dup", "other", "dup"});
    // Each of the two "dup" units points at the other's line. The reason expected for the first
    // quotes that number.
    units[0].SameNameLine = 3;
    units[2].SameNameLine = 1;
    std::vector<std::string> sessions;
    std::mutex mutex;
    TFleet fleet(units, {"A", "B", "C"}, Quick(), [&](const TInventoryUnit& unit, TSessionControl&) {
        std::lock_guard lock(mutex);
        sessions.push_back(unit.Name);
        return Success(unit);
    });
    const auto outcomes = fleet.Run(nullptr);
    // Only "other" reaches a session. Both units of the shared name are refused without a try.
    EXPECT_EQ(sessions, std::vector<std::string>{"other"});
    EXPECT_EQ(outcomes[0].Failure, TFailureKind::SameName);
    EXPECT_EQ(outcomes[0].Error.Reason, "line 3 has a unit of the same name");
    EXPECT_EQ(outcomes[2].Failure, TFailureKind::SameName);
    EXPECT_TRUE(outcomes[1].Succeeded);
}

// The hook that writes a unit's files runs before anyone hears of the end,
// and a file it cannot write makes the unit fail.
TEST(Fleet, FinishedHookMayTurnSuccessIntoFailure)
{
    TFleet fleet(Units({"ok", "full"}), {"A", "B"}, Quick(),
                 [](const TInventoryUnit& unit, TSessionControl&) { return Success(unit); });
    TRecorder recorder;
    // The hook gets the unit index and the outcome by reference. A change it makes is what Run
    // returns.
    const auto outcomes = fleet.Run(&recorder, [](std::size_t, TReadoutOutcome& o) {
        if (o.Name == "full") {
            o.Succeeded = false;
            // The kind CannotWriteFile is expected to show as the failure kind CannotWrite.
            o.Error = {TUnitErrorKind::CannotWriteFile, ENOSPC, "out/full.csv: No space left on device"};
        }
    });
    EXPECT_TRUE(outcomes[0].Succeeded);
    EXPECT_FALSE(outcomes[1].Succeeded);
    EXPECT_EQ(outcomes[1].Failure, TFailureKind::CannotWrite);
    // The observer's last status already shows the failure, so the hook ran before the end was
    // reported.
    EXPECT_EQ(recorder.calls[1].back().Failure, TFailureKind::CannotWrite);
}

// A session that throws is one unit's failure, not the program's end.
TEST(Fleet, ASessionThatThrowsFailsOnlyItsUnit)
{
    TFleetOptions options = Quick();
    // With no retries, the exception ends the unit after one session.
    options.Retries = 0;
    TFleet fleet(Units({"bad", "good"}), {"A", "B"}, options, [](const TInventoryUnit& unit, TSessionControl&) {
        if (unit.Name == "bad")
            throw std::runtime_error("reply buffer overrun");
        return Success(unit);
    });
    const auto outcomes = fleet.Run(nullptr);
    EXPECT_EQ(outcomes[0].Failure, TFailureKind::UploadError);
    // The exception's what() text becomes the reason, and the kind is counted as an upload error.
    EXPECT_EQ(outcomes[0].Error.Reason, "reply buffer overrun");
    EXPECT_TRUE(outcomes[1].Succeeded);
}

TEST(Summary, OneRowPerUnitWithItsOutcome)
{
    TReadoutOutcome ok;
    ok.Name = "press-1";
    ok.Port = "COM3";
    ok.Succeeded = true;
    ok.Tries = 1;
    // The seconds are written with one decimal: 9.96 gives "10.0" and 7.04 below gives "7.0".
    ok.Seconds = 9.96;
    ok.Data.edtFirmwareRev = "TU-200 V2.14";
    ok.Data.edtCntCycles = "1234";
    ok.Health.Level = "warn";
    TReadoutOutcome failed;
    // The name holds the separator ";", so it must come out quoted.
    failed.Name = "press;2";
    failed.Port = "tcp://127.0.0.1:4001";
    failed.Failure = TFailureKind::Refused;
    // The reason is expected behind the "Cannot open COM-Port! " prefix of its kind. Its inner
    // quotes come out doubled and the whole field quoted.
    failed.Error = {TUnitErrorKind::CannotOpenPort, ECONNREFUSED, "127.0.0.1:4001 refused the \"connection\""};
    failed.Tries = 3;
    failed.Seconds = 7.04;
    TReadoutOutcome stopped;
    stopped.Name = "press-3";
    stopped.Port = "/dev/ttyUSB0";
    stopped.Failure = TFailureKind::Interrupted;
    stopped.Error = {TUnitErrorKind::Interrupted, 0, "stopped before it was read out"};
    // One header line, then one row per outcome in the order given. A success leaves failure kind
    // and reason empty. The failed rows leave firmware, cycles and health empty.
    EXPECT_EQ(SummaryCsv({ok, failed, stopped}),
              "name;port;outcome;failure kind;reason;tries;seconds;firmware;cycles;health\n"
              "press-1;COM3;succeeded;;;1;10.0;TU-200 V2.14;1234;warn\n"
              "\"press;2\";tcp://127.0.0.1:4001;failed;refused;"
              "\"Cannot open COM-Port! 127.0.0.1:4001 refused the \"\"connection\"\"\";3;7.0;;;\n"
              "press-3;/dev/ttyUSB0;failed;interrupted;stopped before it was read out;0;0.0;;;\n");
}
