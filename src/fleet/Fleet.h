#pragma once
// Many units read out at once: up to a number of sessions in parallel, never
// two on one port or server address, each try bounded in time, and failures
// that may pass tried again after a growing pause. What one session does is
// given as a function, so the schedule is the same for the link to a real
// unit and for a test's stand-in.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fleet/Inventory.h"
#include "publish/ReadoutOutcome.h"

// A running try's line to the schedule: it hears a stop (the operator's, or
// the time limit's) and reports its progress.
class TSessionControl {
public:
    explicit TSessionControl(std::function<void(int, const std::string&)> progress) : progress_(std::move(progress)) {}

    // Sets stop and runs the hook (at once when it is set later).
    void RequestStop();
    bool StopRequested() const { return stop_.load(); }
    // What makes the session stop, e.g. the link's RequestStop; quick, and
    // never calling back here. Cleared (empty) before what it names goes.
    void SetStopHook(std::function<void()> hook);
    void Progress(int percent, const std::string& step) { progress_(percent, step); }

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::function<void()> hook_;
    std::function<void(int, const std::string&)> progress_;
};

struct TSessionResult {
    bool Succeeded = false;
    bool Answered = false;  // the unit answered the connection check
    TUnitError Error;
    TUnitData Data;
};

using TSession = std::function<TSessionResult(const TInventoryUnit& unit, TSessionControl& control)>;

struct TFleetOptions {
    static constexpr int kMaxParallel = 64;
    int Parallel = 0;                            // 0: every unit at once, up to kMaxParallel
    int Retries = 2;                             // further tries for failures that may pass
    std::chrono::milliseconds TimeLimit{60000};  // of one try
    std::chrono::milliseconds FirstPause{1000};  // before the first retry; doubles, up to MaxPause
    std::chrono::milliseconds MaxPause{30000};
};

enum class TUnitPhase { Waiting, Reading, Retrying, Succeeded, Failed };

struct TUnitStatus {
    TUnitPhase Phase = TUnitPhase::Waiting;
    int Percent = 0;
    std::string Step;
    TFailureKind Failure = TFailureKind::None;  // the last try's, while retrying
    int Tries = 0;
    std::string Reason;  // failed or retrying: the reason as summary.csv has it
};

class TFleetObserver {
public:
    virtual ~TFleetObserver() = default;
    // From any session's thread; calls for one unit come in order.
    virtual void Changed(std::size_t unit, const TUnitStatus& status) = 0;
};

class TFleet {
public:
    // keys[i] names unit i's port as a device or a server address: units with
    // the same key never run at once.
    TFleet(std::vector<TInventoryUnit> units, std::vector<std::string> keys, TFleetOptions options, TSession session);
    ~TFleet();
    TFleet(const TFleet&) = delete;
    TFleet& operator=(const TFleet&) = delete;

    // Runs every unit to its end and answers the outcomes in the inventory's
    // order. finished runs in the session's thread as soon as a unit has its
    // outcome, before the observer hears of it; it may turn a success into a
    // failure (a file that could not be written).
    std::vector<TReadoutOutcome> Run(TFleetObserver* observer,
                                     const std::function<void(std::size_t, TReadoutOutcome&)>& finished = {});

    // Stops every session at its next step and starts no more; units not
    // finished end as interrupted. From any thread, not from a signal handler.
    void Stop();

private:
    struct TSlot;
    void Work();
    bool TakeNext(std::unique_lock<std::mutex>& lock, std::size_t& index);
    void RunTry(std::size_t index);
    void Finish(std::size_t index, TReadoutOutcome outcome);
    void Notify(std::size_t index, const TUnitStatus& status);
    void WatchTimeLimits();

    std::vector<TInventoryUnit> units_;
    std::vector<std::string> keys_;
    TFleetOptions options_;
    TSession session_;
    TFleetObserver* observer_ = nullptr;
    std::function<void(std::size_t, TReadoutOutcome&)> finished_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<TSlot>> slots_;
    std::vector<TReadoutOutcome> outcomes_;
    std::size_t open_ = 0;  // units without an outcome
    bool stopping_ = false;
};
