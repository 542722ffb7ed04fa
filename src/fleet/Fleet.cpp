/*
 * Runs one session per inventory unit across a pool of worker threads. Run refuses units flagged
 * for a duplicate name, starts the workers, and then watches the time limits itself until every
 * unit has an outcome. Each worker takes a pending unit whose due time has come and whose key is
 * not busy, and runs one try outside the lock. It then either schedules a retry after a doubling
 * pause or finishes the unit. Slot states, outcomes, open_ and stopping_ share one mutex and a
 * condition variable woken on state changes; the callbacks run without that lock.
 */
#include "fleet/Fleet.h"

#include <algorithm>
#include <optional>
#include <set>
#include <thread>

#include "common/Numbers.h"
#include "fleet/Summary.h"

using Clock = std::chrono::steady_clock;

// The hook runs under the lock: a session that clears it before its link
// goes knows that no stop is still on its way into that link.
void TSessionControl::RequestStop()
{
    std::lock_guard lock(mutex_);
    // Stop and hook share this mutex with SetStopHook. A hook set earlier is run here, and one set
    // later sees the flag and runs at once, so no stop slips between them.
    stop_.store(true);
    if (hook_)
        hook_();
}

void TSessionControl::SetStopHook(std::function<void()> hook)
{
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
    if (stop_.load() && hook_)
        hook_();
}

struct TFleet::TSlot {
    enum class TState { Pending, Running, Done } State = TState::Pending;
    Clock::time_point Due{};  // a pending unit starts no earlier
    Clock::time_point FirstStart{};
    Clock::time_point TryStart{};
    int Tries = 0;
    bool RetriedOnce = false;  // a kind that is tried once more has had its try
    bool TimedOut = false;
    std::shared_ptr<TSessionControl> Control;  // while running
};

TFleet::TFleet(std::vector<TInventoryUnit> units, std::vector<std::string> keys, TFleetOptions options,
               TSession session)
    : units_(std::move(units)), keys_(std::move(keys)), options_(options), session_(std::move(session))
{
    // Missing keys become empty strings, so all such units share one key and never run at the same
    // time.
    keys_.resize(units_.size());
    // Each outcome starts with the unit's name, port and location; every later outcome is copied
    // from it.
    outcomes_.resize(units_.size());
    for (std::size_t i = 0; i < units_.size(); ++i) {
        slots_.push_back(std::make_unique<TSlot>());
        outcomes_[i].Name = units_[i].Name;
        outcomes_[i].Port = units_[i].Port;
        outcomes_[i].Location = units_[i].Location;
    }
}

TFleet::~TFleet() = default;

void TFleet::Notify(std::size_t index, const TUnitStatus& status)
{
    if (observer_)
        observer_->Changed(index, status);
}

std::vector<TReadoutOutcome> TFleet::Run(TFleetObserver* observer,
                                         const std::function<void(std::size_t, TReadoutOutcome&)>& finished)
{
    observer_ = observer;
    finished_ = finished;
    open_ = units_.size();

    // Units that share a name are refused before anything starts: their
    // files would overwrite each other.
    for (std::size_t i = 0; i < units_.size(); ++i) {
        // A nonzero SameNameLine is the inventory line of the other unit with this name.
        if (units_[i].SameNameLine == 0)
            continue;
        TReadoutOutcome outcome = outcomes_[i];
        outcome.Failure = TFailureKind::SameName;
        outcome.Error = {TUnitErrorKind::Interrupted, 0,
                         "line " + std::to_string(units_[i].SameNameLine) + " has a unit of the same name"};
        outcome.Finished = std::chrono::system_clock::now();
        // Finish marks the slot Done and lowers open_, so TakeNext never picks this unit.
        Finish(i, std::move(outcome));
    }
    // Units still pending report Waiting once, before any worker can change them.
    for (std::size_t i = 0; i < units_.size(); ++i)
        if (slots_[i]->State == TSlot::TState::Pending)
            Notify(i, {});

    // A Parallel of 0 or less means kMaxParallel. For example, Parallel 0 with 5 units gives
    // min(64, 5) = 5 workers, and Parallel 100 is clamped to 64.
    int parallel = options_.Parallel > 0 ? options_.Parallel : TFleetOptions::kMaxParallel;
    parallel = std::clamp(parallel, 1, TFleetOptions::kMaxParallel);
    // With no units, no worker starts and WatchTimeLimits returns at once because open_ is 0.
    parallel = std::min<int>(parallel, int(units_.size()));
    std::vector<std::thread> workers;
    for (int i = 0; i < parallel; ++i)
        workers.emplace_back([this] { Work(); });
    // The calling thread acts as the watcher until open_ reaches 0; the workers then end and are
    // joined.
    WatchTimeLimits();
    for (auto& worker : workers)
        worker.join();
    observer_ = nullptr;
    return outcomes_;
}

void TFleet::Stop()
{
    // Controls are copied out under the lock and stopped after it is released, so no hook runs
    // while mutex_ is held.
    std::vector<std::shared_ptr<TSessionControl>> running;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const auto& slot : slots_)
            if (slot->Control)
                running.push_back(slot->Control);
    }
    // Wakes workers waiting in TakeNext so they see stopping_ and end the pending units.
    changed_.notify_all();
    for (const auto& control : running)
        control->RequestStop();
}

// The schedule's own thread: ends tries that run past the time limit.
void TFleet::WatchTimeLimits()
{
    std::unique_lock lock(mutex_);
    while (open_ > 0) {
        // Checks at least every 100 ms; a Finish wakes it earlier so it sees open_ reach 0.
        changed_.wait_for(lock, std::chrono::milliseconds(100));
        const auto now = Clock::now();
        std::vector<std::shared_ptr<TSessionControl>> late;
        for (const auto& slot : slots_) {
            if (slot->State == TSlot::TState::Running && slot->Control && !slot->TimedOut &&
                now - slot->TryStart >= options_.TimeLimit) {
                // Flagged once per try so the stop is requested only once; Work clears the flag
                // when the next try starts.
                slot->TimedOut = true;
                late.push_back(slot->Control);
            }
        }
        if (!late.empty()) {
            // RequestStop runs the session's hook, so mutex_ is released around it.
            lock.unlock();
            for (const auto& control : late)
                control->RequestStop();
            lock.lock();
        }
    }
}

bool TFleet::TakeNext(std::unique_lock<std::mutex>& lock, std::size_t& index)
{
    for (;;) {
        if (stopping_) {
            // Nothing more starts; what waits ends as interrupted.
            for (std::size_t i = 0; i < slots_.size(); ++i) {
                if (slots_[i]->State != TSlot::TState::Pending)
                    continue;
                // Taken here, so no other worker finishes it as well.
                slots_[i]->State = TSlot::TState::Done;
                TReadoutOutcome outcome = outcomes_[i];
                outcome.Failure = TFailureKind::Interrupted;
                outcome.Error = {TUnitErrorKind::Interrupted, 0, "stopped before it was read out"};
                outcome.Tries = slots_[i]->Tries;
                if (slots_[i]->Tries > 0)
                    outcome.Seconds = std::chrono::duration<double>(Clock::now() - slots_[i]->FirstStart).count();
                outcome.Finished = std::chrono::system_clock::now();
                // Finish takes mutex_ itself and runs callbacks, so the lock is dropped. The loop
                // goes on with slots that may have changed meanwhile.
                lock.unlock();
                Finish(i, std::move(outcome));
                lock.lock();
            }
        }
        if (open_ == 0)
            return false;

        // These are the keys of running units. A pending unit with such a key waits, so two units
        // on one port run one after the other.
        std::set<std::string> busy;
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i]->State == TSlot::TState::Running)
                busy.insert(keys_[i]);
        const auto now = Clock::now();
        std::optional<Clock::time_point> nextDue;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            TSlot& slot = *slots_[i];
            if (slot.State != TSlot::TState::Pending || busy.count(keys_[i]))
                continue;
            if (slot.Due <= now) {
                index = i;
                return true;
            }
            // The earliest due time among free pending units, used for a timed wait.
            nextDue = nextDue ? std::min(*nextDue, slot.Due) : slot.Due;
        }
        // When stopping with nothing pending but tries still running, this worker leaves; those
        // tries finish in their own threads.
        if (stopping_ && std::none_of(slots_.begin(), slots_.end(),
                                      [](const auto& s) { return s->State == TSlot::TState::Pending; }))
            return false;
        // Sleeps until the earliest retry is due or a state changes (a finishing unit frees its
        // key); the loop then checks everything again.
        if (nextDue)
            changed_.wait_until(lock, *nextDue);
        else
            changed_.wait(lock);
    }
}

void TFleet::Work()
{
    std::unique_lock lock(mutex_);
    std::size_t index = 0;
    while (TakeNext(lock, index)) {
        TSlot& slot = *slots_[index];
        slot.State = TSlot::TState::Running;
        // TryStart restarts the time limit for each try, while FirstStart stays at the first try
        // for the outcome's Seconds.
        slot.TryStart = Clock::now();
        if (slot.Tries == 0)
            slot.FirstStart = slot.TryStart;
        ++slot.Tries;
        slot.TimedOut = false;
        const int tries = slot.Tries;
        // The try number is captured now, so progress from this try keeps reporting it after a
        // later retry begins.
        slot.Control = std::make_shared<TSessionControl>([this, index, tries](int percent, const std::string& step) {
            Notify(index, {TUnitPhase::Reading, percent, step, TFailureKind::None, tries, {}});
        });
        // The session runs without the lock so that other workers and the watcher can proceed.
        lock.unlock();
        RunTry(index);
        lock.lock();
    }
}

void TFleet::RunTry(std::size_t index)
{
    TSlot& slot = *slots_[index];
    Notify(index, {TUnitPhase::Reading, 0, {}, TFailureKind::None, slot.Tries, {}});
    TSessionResult result;
    try {
        result = session_(units_[index], *slot.Control);
    } catch (const std::exception& e) {
        // A session must not take the others with it.
        result.Error = {TUnitErrorKind::UploadError, 0, e.what()};
        result.Answered = true;
    }

    std::unique_lock lock(mutex_);
    const auto now = Clock::now();
    // With Control reset, neither Stop nor the watcher can reach this finished try.
    slot.Control.reset();
    TFailureKind kind = TFailureKind::None;
    if (!result.Succeeded) {
        kind = ClassifyFailure(result.Error, result.Answered);
        // An interruption that came from the time limit is reported as TimeLimit, with a reason
        // naming the limit in seconds.
        if (slot.TimedOut && kind == TFailureKind::Interrupted) {
            kind = TFailureKind::TimeLimit;
            result.Error.Reason = "no read-out within " +
                                  GeneralNumberTextC(std::chrono::duration<double>(options_.TimeLimit).count()) + " s";
        }
        // Worked case with the defaults (Retries 2, FirstPause 1 s): try 1 fails with retriesUsed
        // 0 and waits 1 s; try 2 has 1 and waits 2 s; try 3 has 2 and gets no retry.
        const int retriesUsed = slot.Tries - 1;
        const TRetry retry = RetryOf(kind);
        // While stopping, the unit ends with this try's failure instead of retrying. Kinds marked
        // Once get one retry in all.
        const bool again = !stopping_ && retriesUsed < options_.Retries &&
                           (retry == TRetry::Again || (retry == TRetry::Once && !slot.RetriedOnce));
        if (again) {
            if (retry == TRetry::Once)
                slot.RetriedOnce = true;
            auto pause = options_.FirstPause;
            // Doubling halts once the pause reaches MaxPause, and min caps an overshoot: 16 s
            // doubled to 32 s becomes 30 s.
            for (int i = 0; i < retriesUsed && pause < options_.MaxPause; ++i)
                pause *= 2;
            pause = std::min(pause, options_.MaxPause);
            slot.State = TSlot::TState::Pending;
            // Pending with a due time, so TakeNext skips this unit until then.
            slot.Due = now + pause;
            const int tries = slot.Tries;
            lock.unlock();
            // Wakes waiting workers so one of them recomputes its wait for the new due time.
            changed_.notify_all();
            TReadoutOutcome tried;
            // A scratch outcome carrying only the error, from which FailureText takes the reason.
            tried.Error = result.Error;
            Notify(index, {TUnitPhase::Retrying, 0, {}, kind, tries, FailureText(tried)});
            return;
        }
    }
    // Starts from the stored outcome, so the name, port and location carry over.
    TReadoutOutcome outcome = outcomes_[index];
    outcome.Succeeded = result.Succeeded;
    outcome.Failure = kind;
    outcome.Error = result.Error;
    outcome.Tries = slot.Tries;
    outcome.Seconds = std::chrono::duration<double>(now - slot.FirstStart).count();
    outcome.Finished = std::chrono::system_clock::now();
    if (result.Succeeded)
        outcome.Data = std::move(result.Data);
    lock.unlock();
    Finish(index, std::move(outcome));
}

void TFleet::Finish(std::size_t index, TReadoutOutcome outcome)
{
    // finished may edit the outcome; a failure it sets without a kind is classified below.
    if (finished_)
        finished_(index, outcome);
    if (!outcome.Succeeded && outcome.Failure == TFailureKind::None)
        outcome.Failure = ClassifyFailure(outcome.Error, true);
    TUnitStatus status{outcome.Succeeded ? TUnitPhase::Succeeded : TUnitPhase::Failed,
                       outcome.Succeeded ? 100 : 0,
                       {},
                       outcome.Failure,
                       outcome.Tries,
                       FailureText(outcome)};
    {
        std::lock_guard lock(mutex_);
        // Done and open_ change together under the lock; the watcher and TakeNext end when open_
        // is 0.
        slots_[index]->State = TSlot::TState::Done;
        outcomes_[index] = std::move(outcome);
        --open_;
    }
    changed_.notify_all();
    // The observer hears the final status only after the outcome is stored.
    Notify(index, status);
}
