#include "gateway/Gateway.h"

#include <algorithm>
#include <charconv>
#include <exception>

#include "gateway/GatewayJson.h"
#include "unit/SystemTexts.h"

namespace {

std::string AngleText(double degrees)
{
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, degrees, std::chars_format::fixed, 1);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

constexpr auto kWatchPeriod = std::chrono::milliseconds(100);  // up to 10 angles a second
constexpr int kOutboxBatch = 256;

}  // namespace

TMqttSettings TGateway::MqttSettingsFor(const TGatewayConfig& config, const std::string& password)
{
    TMqttSettings s;
    s.Broker = config.Broker;
    s.ClientId = config.ClientId;
    s.User = config.User;
    s.Password = password;
    s.CaFile = config.CaFile;
    s.WillTopic = TGatewayTopics(config.Prefix).State();
    s.WillPayload = "offline";
    return s;
}

TGateway::TGateway(TGatewayConfig config, std::vector<TInventoryUnit> units, std::vector<std::string> keys,
                   IUnitReader& reader, IReadoutHistory& history, TOutbox& outbox, TMqttSettings mqtt, TLog log)
    : config_(std::move(config)), topics_(config_.Prefix), reader_(reader), history_(history), outbox_(outbox),
      mqttSettings_(std::move(mqtt)), log_(std::move(log))
{
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < units.size(); ++i) {
        auto state = std::make_unique<TUnitState>();
        state->Watched = std::find(config_.Watch.begin(), config_.Watch.end(), units[i].Name) != config_.Watch.end();
        state->Unit = std::move(units[i]);
        state->Key = i < keys.size() ? keys[i] : state->Unit.Port;
        state->NextDue = now;  // every unit once at start
        units_.push_back(std::move(state));
    }
    if (config_.HomeAssistant) {
        homeAssistant_.emplace(config_.HomeAssistantPrefix, config_.Prefix);
        try {
            for (const auto& announced : outbox_.Announced())
                if (const auto index = IndexOf(announced.Unit))
                    units_[*index]->Firmware = announced.Firmware;
        } catch (const EOutbox& e) {
            log_(std::string("cannot read which units Home Assistant was told of: ") + e.what());
        }
    }
}

TGateway::~TGateway()
{
    stopping_ = true;
    StopBatches();
    for (auto& unit : units_)
        if (unit->Watch.joinable())
            unit->Watch.join();
    JoinBatches(true);
}

void TGateway::Post(std::function<void()> event)
{
    {
        std::lock_guard lock(eventsMutex_);
        events_.push_back(std::move(event));
    }
    eventsReady_.notify_one();
}

int TGateway::Run(const std::atomic<bool>& stop)
{
    TMqttEvents events;
    events.Connected = [this](bool sessionPresent) { Post([this, sessionPresent] { OnConnected(sessionPresent); }); };
    events.Refused = [this](const std::string& why) { Post([this, why] { log_(why); }); };
    events.Lost = [this](const std::string& why) {
        connected_ = false;
        Post([this, why] { log_(why + "; reconnecting"); });
    };
    events.Acknowledged = [this](int mid) { Post([this, mid] { OnAcknowledged(mid); }); };
    events.Message = [this](const std::string& topic, const std::string& payload, bool retained) {
        Post([this, topic, payload, retained] { OnMessage(topic, payload, retained); });
    };
    events.Log = [this](const std::string& line) { Post([this, line] { log_("mqtt: " + line); }); };
    link_ = std::make_unique<TMqttLink>(mqttSettings_, std::move(events));
    std::string error;
    if (!link_->Start(error)) {
        log_(error);
        return 1;
    }
    log_("publishing " + std::to_string(units_.size()) + " unit(s) to " +
         (config_.Broker.Tls ? "mqtts://" : "mqtt://") + config_.Broker.Host + ":" +
         std::to_string(config_.Broker.Port) + " under '" + config_.Prefix + "/'");

    ScheduleTimesOfDay();
    for (std::size_t i = 0; i < units_.size(); ++i)
        if (units_[i]->Watched)
            units_[i]->Watch = std::thread([this, i] { WatchLoop(i); });

    while (!stop) {
        JoinBatches(false);
        StartDueReadouts();
        auto wakeAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        std::deque<std::function<void()>> batch;
        {
            std::unique_lock lock(eventsMutex_);
            eventsReady_.wait_until(lock, wakeAt, [this] { return !events_.empty(); });
            batch.swap(events_);
        }
        for (auto& event : batch)
            event();
    }

    // Stopping: end the watches and the read-outs, record what they made, and
    // hand the outbox to the broker before saying goodbye. Acknowledgements
    // that arrive meanwhile are taken, so what the broker has is not sent
    // again at the next start.
    stopping_ = true;
    StopBatches();
    for (auto& unit : units_)
        if (unit->Watch.joinable())
            unit->Watch.join();
    JoinBatches(true);
    auto handleEvents = [this](std::chrono::milliseconds wait) {
        std::deque<std::function<void()>> batch;
        {
            std::unique_lock lock(eventsMutex_);
            eventsReady_.wait_for(lock, wait, [this] { return !events_.empty(); });
            batch.swap(events_);
        }
        for (auto& event : batch)
            event();
    };
    handleEvents(std::chrono::milliseconds(0));
    Flush();
    const auto ackDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (connected_ && !inFlight_.empty() && std::chrono::steady_clock::now() < ackDeadline)
        handleEvents(std::chrono::milliseconds(50));
    // Not connected: the broker has published the last will already.
    link_->Stop(connected_ ? topics_.State() : "", "offline", 2000);
    handleEvents(std::chrono::milliseconds(0));
    log_("stopped; " + std::to_string(outbox_.PendingCount()) + " message(s) wait in the outbox");
    return 0;
}

// The wall clock decides: a time of day stays right across a change of
// daylight saving time, a suspended machine or a clock that was set.
void TGateway::ScheduleTimesOfDay()
{
    if (config_.At.empty())
        return;
    const std::time_t now = std::time(nullptr);
    int readNow = 0;
    for (auto& unit : units_) {
        const auto last = lastReadouts_.find(unit->Unit.Name);
        unit->NextAt = FirstReadoutAt(
            config_.At, last == lastReadouts_.end() ? std::nullopt : std::optional<std::time_t>(last->second), now);
        unit->NextDue = std::chrono::steady_clock::time_point::max();  // until a command
        readNow += unit->NextAt <= now;
    }
    char next[32] = "";
    const std::time_t at = NextTimeOfDay(config_.At, now);
    std::tm local{};
    if (localtime_r(&at, &local))
        std::strftime(next, sizeof next, "%Y-%m-%d %H:%M", &local);
    log_("read-outs at " + TimesOfDayText(config_.At) + " local time; " + std::to_string(readNow) +
         " unit(s) read out now (never read out, or a time missed), the others next at " + next);
}

void TGateway::StartDueReadouts()
{
    if (stopping_)
        return;
    const auto now = std::chrono::steady_clock::now();
    const std::time_t wallNow = std::time(nullptr);
    std::vector<std::size_t> due;
    for (std::size_t i = 0; i < units_.size(); ++i) {
        const TUnitState& unit = *units_[i];
        if (!unit.Running && (unit.NextDue <= now || (unit.NextAt != 0 && unit.NextAt <= wallNow)))
            due.push_back(i);
    }
    if (due.empty())
        return;

    // The units due now are read out together; a unit that comes due while
    // they run (a command, a shorter interval) starts a batch of its own.
    std::vector<TInventoryUnit> units;
    std::vector<std::string> keys;
    for (std::size_t i : due) {
        TUnitState& unit = *units_[i];
        unit.Running = true;
        if (config_.At.empty()) {
            unit.NextDue = now + config_.Interval;
        } else {
            // A command between the times leaves them as they are.
            unit.NextDue = std::chrono::steady_clock::time_point::max();
            if (unit.NextAt <= wallNow)
                unit.NextAt = NextTimeOfDay(config_.At, wallNow);
        }
        units.push_back(units_[i]->Unit);
        keys.push_back(units_[i]->Key);
    }
    TFleetOptions options;
    options.Parallel = config_.Parallel;
    auto batch = std::make_unique<TBatch>();
    batch->Fleet = std::make_unique<TFleet>(
        std::move(units), std::move(keys), options, [this](const TInventoryUnit& unit, TSessionControl& control) {
            const auto index = IndexOf(unit.Name);
            if (index)
                return Session(*index, control);
            TSessionResult refused;  // not ours: no port of ours to read it on (the fleet has only ours)
            refused.Error = {TUnitErrorKind::NoPort, 0, "the unit '" + unit.Name + "' is not in the inventory"};
            return refused;
        });
    TBatch* b = batch.get();
    b->Thread = std::thread([this, b, due] {
        b->Fleet->Run(nullptr, [this, &due](std::size_t i, TReadoutOutcome& outcome) {
            // At once from the session's thread: the message is on its way
            // before the rest of the batch has ended.
            Post([this, index = due[i], outcome] { OnReadoutDone(index, outcome); });
        });
        b->Done = true;
        eventsReady_.notify_one();
    });
    std::lock_guard lock(batchesMutex_);
    batches_.push_back(std::move(batch));
}

std::optional<std::size_t> TGateway::IndexOf(const std::string& name) const
{
    for (std::size_t i = 0; i < units_.size(); ++i)
        if (units_[i]->Unit.Name == name)
            return i;
    return std::nullopt;
}

TSessionResult TGateway::Session(std::size_t index, TSessionControl& control)
{
    TUnitState& s = *units_[index];
    s.ReadoutWaiting = true;  // the watch lets go of the port
    TSessionResult result;
    {
        std::lock_guard port(s.Port);
        reader_.ReleasePort(s.Unit);
        result = reader_.ReadOut(s.Unit, control);
    }
    s.ReadoutWaiting = false;
    return result;
}

void TGateway::StopBatches()
{
    std::lock_guard lock(batchesMutex_);
    for (auto& batch : batches_)
        if (!batch->Done)
            batch->Fleet->Stop();
}

void TGateway::JoinBatches(bool all)
{
    std::vector<std::unique_ptr<TBatch>> finished;
    {
        std::lock_guard lock(batchesMutex_);
        for (auto it = batches_.begin(); it != batches_.end();) {
            if (all || (*it)->Done) {
                finished.push_back(std::move(*it));
                it = batches_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& batch : finished)
        if (batch->Thread.joinable())
            batch->Thread.join();
}

void TGateway::WatchLoop(std::size_t index)
{
    TUnitState& s = *units_[index];
    const std::string topic = topics_.Unit(s.Unit.Name, TGatewayTopics::TLeaf::Angle);
    auto next = std::chrono::steady_clock::now();
    bool failing = false;
    while (!stopping_) {
        if (s.ReadoutWaiting) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        std::optional<double> angle;
        {
            std::lock_guard port(s.Port);
            if (s.ReadoutWaiting)
                continue;
            angle = reader_.ReadAngle(s.Unit);
        }
        if (angle && connected_)
            link_->Publish(topic, AngleText(*angle), 0, false);
        if (!angle != failing) {
            failing = !angle;
            const std::string name = s.Unit.Name;
            Post([this, name, failing] {
                log_("unit " + name + ": live angle " + (failing ? "cannot be read; trying on" : "read again"));
            });
        }
        // A failing unit is asked again more slowly: each failure waits out its own timeouts.
        next += failing ? std::chrono::milliseconds(1000) : kWatchPeriod;
        const auto now = std::chrono::steady_clock::now();
        if (next < now)
            next = now;
        while (!stopping_ && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                next - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
    }
    std::lock_guard port(s.Port);
    reader_.ReleasePort(s.Unit);
}

void TGateway::OnReadoutDone(std::size_t index, const TReadoutOutcome& outcome)
{
    TUnitState& state = *units_[index];
    state.Running = false;
    const std::string& name = state.Unit.Name;
    const std::int64_t endMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(outcome.Finished.time_since_epoch()).count();
    try {
        // The history and the outbox together: what the history does not
        // hold is never published, and what it holds always is.
        THealthVerdict verdict;
        TReadoutEntry entry;
        entry.Unit = name;
        entry.TakenMs = endMs;
        entry.Ok = outcome.Succeeded;
        std::int64_t id = 0;
        const auto record = [&](const THealthVerdict& judged) {
            verdict = judged;
            id = outbox_.Record(entry, [&](std::int64_t readoutId, std::string& text) {
                text = ReadoutMessage(outcome, readoutId);
                std::vector<TOutMessage> messages;
                if (outcome.Succeeded) {
                    messages.push_back({0, topics_.Unit(name, TGatewayTopics::TLeaf::Readout), text, 1, true});
                    messages.push_back({0, topics_.Unit(name, TGatewayTopics::TLeaf::Health),
                                        HealthMessage(verdict, name, readoutId), 1, true});
                }
                messages.push_back({0, topics_.Unit(name, TGatewayTopics::TLeaf::Availability),
                                    outcome.Succeeded ? "online" : "offline", 1, true});
                return messages;
            });
        };
        if (outcome.Succeeded)
            history_.Keep(outcome, record);
        else
            record(THealthVerdict{});
        // The health event is kept with the read-out; the receivers take it now.
        if (notifier_ && verdict.EventId != 0)
            notifier_->Wake();
        if (outcome.Succeeded) {
            log_("unit " + name + ": read out (read-out " + std::to_string(id) + ", health " + verdict.Level + ")");
            if (homeAssistant_ && outcome.Data.edtFirmwareRev != state.Firmware) {
                // The device shows the firmware it runs now.
                state.Firmware = outcome.Data.edtFirmwareRev;
                if (connected_)
                    AnnounceUnit(state);
            }
        } else {
            const char* message = MessageOf(outcome.Error.Kind);
            log_("unit " + name + ": read-out failed: " + (message != nullptr && *message ? message : "interrupted") +
                 (outcome.Error.Reason.empty() ? "" : " " + outcome.Error.Reason));
        }
    } catch (const std::exception& e) {
        // The next interval tries again; the unit's topics keep what they had.
        log_("unit " + name + ": the read-out could not be recorded and is not published: " + e.what());
    }
    Flush();
}

void TGateway::OnConnected(bool sessionPresent)
{
    connected_ = true;
    log_("connected to the broker");
    link_->Publish(topics_.State(), "online", 1, true);
    if (!link_->Subscribe(topics_.CommandFilter(), 1))
        log_("cannot subscribe to read-out commands");
    if (homeAssistant_) {
        if (!link_->Subscribe(homeAssistant_->StatusTopic(), 1))
            log_("cannot subscribe to Home Assistant's status");
        Announce();
    }
    // A broker that still holds our session has not lost what it
    // acknowledged, so nothing of it goes out again: a live subscriber
    // would take a repeat for a new read-out. Without it (a new broker, one
    // restarted without persistence) the retained copies may be gone.
    if (!sessionPresent) {
        try {
            const auto repeats = outbox_.RetainedToRepeat();
            for (const TOutMessage& m : repeats)
                link_->Publish(m.Topic, m.Payload, m.Qos, true);
            if (!repeats.empty())
                log_("the broker had no session of ours: " + std::to_string(repeats.size()) +
                     " retained message(s) published again");
        } catch (const EOutbox& e) {
            log_(std::string("cannot repeat the retained topics: ") + e.what());
        }
    }
    // What the client was handed before the loss it sends again itself;
    // what is left goes on from there.
    Flush();
}

void TGateway::Flush()
{
    if (!connected_)
        return;
    try {
        for (;;) {
            const auto batch = outbox_.Pending(lastQueued_, kOutboxBatch);
            if (batch.empty())
                return;
            for (const TOutMessage& m : batch) {
                const int mid = link_->Publish(m.Topic, m.Payload, m.Qos, m.Retain);
                if (mid < 0)
                    return;  // the link is going down; the reconnect sends it
                inFlight_[mid] = m.Id;
                lastQueued_ = m.Id;
            }
        }
    } catch (const EOutbox& e) {
        log_(std::string("cannot read the outbox: ") + e.what());
    }
}

void TGateway::OnAcknowledged(int mid)
{
    if (const auto emptied = emptying_.find(mid); emptied != emptying_.end()) {
        try {
            outbox_.ForgetAnnounced(emptied->second);
        } catch (const EOutbox& e) {
            log_(std::string("cannot note a Home Assistant configuration emptied (it is emptied again): ") + e.what());
        }
        emptying_.erase(emptied);
        return;
    }
    const auto it = inFlight_.find(mid);
    if (it == inFlight_.end())
        return;  // the state, a repeat of a retained topic
    try {
        outbox_.Delivered(it->second);
    } catch (const EOutbox& e) {
        log_(std::string("cannot mark a message delivered (it may be sent again): ") + e.what());
    }
    inFlight_.erase(it);
}

void TGateway::OnMessage(const std::string& topic, const std::string& payload, bool retained)
{
    // Home Assistant says "online" when it starts and has forgotten every
    // device; a retained copy is an old start, and each connect announces anyway.
    if (homeAssistant_ && topic == homeAssistant_->StatusTopic()) {
        if (payload == "online" && !retained) {
            log_("Home Assistant is online: announcing the units again");
            Announce();
        }
        return;
    }
    OnCommand(topic, retained);
}

bool TGateway::AnnounceUnit(TUnitState& unit)
{
    const THaUnit ha{unit.Unit.Name, unit.Unit.Location, unit.Firmware};
    const std::string topic = homeAssistant_->ConfigTopic(ha.Name);
    if (link_->Publish(topic, homeAssistant_->Config(ha), 1, true) < 0)
        return false;
    outbox_.SetAnnounced({topic, ha.Name, ha.Firmware});
    return true;
}

void TGateway::Announce()
{
    if (!homeAssistant_ || !connected_)
        return;
    try {
        std::vector<std::string> current;
        for (auto& unit : units_) {
            if (!AnnounceUnit(*unit))
                return;  // the link is going down; the reconnect announces
            current.push_back(homeAssistant_->ConfigTopic(unit->Unit.Name));
        }
        // What was announced before and is no unit of ours now (gone from
        // the inventory, or another prefix): an empty retained configuration
        // removes it from Home Assistant and from the broker.
        int removed = 0;
        for (const auto& announced : outbox_.Announced()) {
            if (std::find(current.begin(), current.end(), announced.Topic) != current.end())
                continue;
            const int mid = link_->Publish(announced.Topic, "", 1, true);
            if (mid < 0)
                return;
            emptying_[mid] = announced.Topic;
            ++removed;
        }
        log_("Home Assistant: " + std::to_string(units_.size()) + " unit(s) announced" +
             (removed > 0 ? ", " + std::to_string(removed) + " removed" : std::string()));
    } catch (const EOutbox& e) {
        log_(std::string("cannot keep which units Home Assistant was told of: ") + e.what());
    }
}

void TGateway::OnCommand(const std::string& topic, bool retained)
{
    // A session kept from a run with another prefix may still deliver its
    // commands: only ours are taken.
    const auto unit = topics_.CommandUnit(topic);
    if (!unit)
        return;
    const std::string& name = *unit;
    if (retained) {
        // A retained command would start a read-out at every reconnect.
        log_("unit " + name + ": a retained read-out command is ignored; publish it without retain");
        return;
    }
    const auto index = IndexOf(name);
    if (!index) {
        log_("read-out command for unknown unit '" + name + "' refused: it is not in the inventory");
        return;
    }
    TUnitState& state = *units_[*index];
    if (state.Running) {
        log_("unit " + name + ": read-out command: a read-out is already running");
    } else {
        log_("unit " + name + ": read-out command received");
        state.NextDue = std::chrono::steady_clock::now();
    }
}

void CheckGatewayUnits(const TGatewayConfig& config, const std::vector<TInventoryUnit>& units)
{
    const TGatewayTopics topics(config.Prefix);
    if (const std::string why = topics.PrefixProblem(); !why.empty())
        throw EGatewayConfig("the prefix '" + config.Prefix + "' cannot begin a topic: " + why);
    for (const auto& unit : units) {
        const std::string where = config.Inventory + ":" + std::to_string(unit.Line) + ": ";
        if (const std::string why = topics.NameProblem(unit.Name); !why.empty())
            throw EGatewayConfig(where + "the unit name '" + unit.Name + "' cannot be a topic level: " + why);
        if (unit.SameNameLine != 0)
            throw EGatewayConfig(where + "the unit name '" + unit.Name + "' is used again on line " +
                                 std::to_string(unit.SameNameLine) + ": its topics would mix");
    }
    if (config.HomeAssistant) {
        if (const std::string why = TGatewayTopics(config.HomeAssistantPrefix).PrefixProblem(); !why.empty())
            throw EGatewayConfig("the Home Assistant prefix '" + config.HomeAssistantPrefix +
                                 "' cannot begin a topic: " + why);
    }
    for (const auto& name : config.Watch) {
        const bool known = std::any_of(units.begin(), units.end(), [&](const auto& u) { return u.Name == name; });
        if (!known)
            throw EGatewayConfig("watch: the unit '" + name + "' is not in the inventory " + config.Inventory);
    }
}
