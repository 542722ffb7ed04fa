/*
 * Test doubles for running the gateway engine: a reader that makes a distinct record per unit and
 * read-out, and counts any overlap of two calls on one unit; a history that records what it keeps;
 * a log that a test can wait on; and a wrapper that runs a TGateway on its own thread.
 * TRunningGateway builds the outbox first, because the gateway takes it by reference. It starts
 * the thread only once the gateway has its last read-outs, and Stop sets the flag that Run watches
 * and joins the thread.
 */
#include "GatewayFixture.h"

#include <thread>

// Sleeps in 5 ms steps until ReadoutTime passes or a stop is asked for, then numbers the read-out
// per unit under the lock. The cycle counter is 1000 times the name's length plus that number: the
// second read-out of "press1" (six characters) gives 6002.
TSessionResult TScriptedReader::ReadOut(const TInventoryUnit& unit, TSessionControl& control)
{
    Enter(unit.Name);
    const auto end = std::chrono::steady_clock::now() + ReadoutTime;
    while (!control.StopRequested() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    TSessionResult outcome;
    int n = 0;
    {
        std::lock_guard lock(mutex_);
        n = ++readouts_[unit.Name];
    }
    if (Failing.count(unit.Name) > 0) {
        outcome.Error = {TUnitErrorKind::CannotOpenPort, 2, "no such device"};
    } else {
        outcome.Succeeded = true;
        outcome.Answered = true;
        outcome.Data.Location = unit.Location;
        outcome.Data.edtCntCycles = std::to_string(1000 * static_cast<int>(unit.Name.size()) + n);
        outcome.Data.edtFirmwareRev = "V" + unit.Name;
        // Angles whose means differ per list: 1.49, -2.49, 0.75, -0.75.
        for (int i = 0; i < AngleRowCount; ++i) {
            const auto k = static_cast<std::size_t>(i);
            outcome.Data.StopFrw()[k] = 1.0 + 0.02 * i;
            outcome.Data.StopBkw()[k] = -2.0 - 0.02 * i;
            outcome.Data.BrakeFrw()[k] = i % 2 == 0 ? 0.5 : 1.0;
            outcome.Data.BrakeBkw()[k] = i % 2 == 0 ? -0.5 : -1.0;
        }
        outcome.Data.edtCntOverrunFrw = "3";
        outcome.Data.edtCntOverrunBkw = "4";
    }
    Leave(unit.Name);
    return outcome;
}

// Each unit's angle rises by 0.25 per call: 10.25 first, then 10.5.
std::optional<double> TScriptedReader::ReadAngle(const TInventoryUnit& unit)
{
    Enter(unit.Name);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int n = 0;
    {
        std::lock_guard lock(mutex_);
        n = ++angles_[unit.Name];
    }
    Leave(unit.Name);
    return 10.0 + n * 0.25;
}

// busy_ holds units with a call in progress; a failed insert means a second call on the same unit
// began before the first left, and that counts as one overlap.
void TScriptedReader::Enter(const std::string& unit)
{
    std::lock_guard lock(mutex_);
    if (!busy_.insert(unit).second)
        ++overlaps_;
}

void TScriptedReader::Leave(const std::string& unit)
{
    std::lock_guard lock(mutex_);
    busy_.erase(unit);
}

int TScriptedReader::Readouts(const std::string& unit) const
{
    std::lock_guard lock(mutex_);
    auto it = readouts_.find(unit);
    return it == readouts_.end() ? 0 : it->second;
}

int TScriptedReader::Angles(const std::string& unit) const
{
    std::lock_guard lock(mutex_);
    auto it = angles_.find(unit);
    return it == angles_.end() ? 0 : it->second;
}

// Refuse throws before anything is recorded. The verdict's note numbers the read-out by the count
// kept so far plus one. Because alongside runs before push_back, an exception from it leaves kept_
// unchanged.
THealthVerdict TRecordingHistory::Keep(const TReadoutOutcome& outcome, const TAlongside& alongside)
{
    if (Refuse)
        throw std::runtime_error("the history database is locked");
    std::lock_guard lock(mutex_);
    const THealthVerdict verdict{"pass", {"kept as read-out " + std::to_string(kept_.size() + 1)}};
    alongside(verdict);  // kept only when what goes with it was
    kept_.push_back(outcome.Name + ":" + outcome.Data.edtCntCycles);
    return verdict;
}

std::vector<std::string> TRecordingHistory::Kept() const
{
    std::lock_guard lock(mutex_);
    return kept_;
}

void TCapturedLog::operator()(const std::string& line)
{
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    changed_.notify_all();
}

// Lines logged before the call also count, since the predicate is checked before any wait; each
// new line wakes the wait through notify_all.
bool TCapturedLog::WaitFor(const std::string& part, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        for (auto& l : lines_)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    });
}

std::string TCapturedLog::Text() const
{
    std::lock_guard lock(mutex_);
    std::string text;
    for (auto& l : lines_)
        text += l + "\n";
    return text;
}

// Keys are the units' ports, in unit order. The log lambda holds the TCapturedLog by reference, so
// the log must outlive this object.
TRunningGateway::TRunningGateway(TGatewayConfig config, std::vector<TInventoryUnit> units, IUnitReader& reader,
                                 IReadoutHistory& history, const std::string& database, const std::string& password,
                                 TCapturedLog& log, std::map<std::string, std::int64_t> lastReadouts)
{
    outbox_ = std::make_unique<TOutbox>(database);
    auto mqtt = TGateway::MqttSettingsFor(config, password);
    std::vector<std::string> keys;
    for (auto& unit : units)
        keys.push_back(unit.Port);
    gateway_ = std::make_unique<TGateway>(std::move(config), std::move(units), keys, reader, history, *outbox_, mqtt,
                                          [&log](const std::string& line) { log(line); });
    gateway_->SetLastReadouts(std::move(lastReadouts));
    // The thread starts last, after every member it uses is set up.
    thread_ = std::thread([this] { gateway_->Run(stop_); });
}

TRunningGateway::~TRunningGateway() { Stop(); }

// Calling Stop again is harmless: after the join, the thread is no longer joinable.
void TRunningGateway::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}
