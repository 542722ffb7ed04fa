#pragma once
// The gateway's engine: reads every unit out at start and then each interval,
// or at times of day (and on a command over MQTT), records each read-out with its messages in
// the outbox, publishes the outbox oldest first, and the watched units' live
// angle. One thread owns the schedule, the outbox and the broker's events;
// the units that are due are read out together by the fleet's parallel
// read-out, the watches run on threads of their own, and each hands back to
// the owner.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gateway/GatewayConfig.h"
#include "gateway/GatewayJson.h"
#include "gateway/GatewayTopics.h"
#include "gateway/HomeAssistant.h"
#include "gateway/MqttLink.h"
#include "gateway/Notify.h"
#include "gateway/Outbox.h"
#include "fleet/Fleet.h"
#include "fleet/Inventory.h"
#include "publish/ReadoutOutcome.h"

// How the gateway reaches a unit. ReadOut and ReadAngle of one unit are never
// called at once: the engine holds the unit's port for either.
class IUnitReader {
public:
    virtual ~IUnitReader() = default;
    // One try of a whole read-out, as a session of the fleet.
    virtual TSessionResult ReadOut(const TInventoryUnit& unit, TSessionControl& control) = 0;
    // One reading of the live angle in degrees; nothing when it failed.
    virtual std::optional<double> ReadAngle(const TInventoryUnit& unit) = 0;
    // The watch pauses or ends: close what ReadAngle kept open.
    virtual void ReleasePort(const TInventoryUnit&) {}
};

// Where a successful read-out is kept before anything is published: the
// history, which also judges the unit's health from it.
class IReadoutHistory {
public:
    virtual ~IReadoutHistory() = default;
    // Keeps the read-out, judges its health, and calls `alongside` with the
    // verdict in the same transaction (the outbox records its messages
    // there): when either throws, neither is kept and the exception passes.
    // Returns the verdict with its reasons.
    using TAlongside = std::function<void(const THealthVerdict&)>;
    virtual THealthVerdict Keep(const TReadoutOutcome& outcome, const TAlongside& alongside) = 0;
};

class TGateway {
public:
    using TLog = std::function<void(const std::string&)>;

    // keys[i] names unit i's port underneath (PortKey): units on one port are
    // never read out at once.
    TGateway(TGatewayConfig config, std::vector<TInventoryUnit> units, std::vector<std::string> keys,
             IUnitReader& reader, IReadoutHistory& history, TOutbox& outbox, TMqttSettings mqtt, TLog log);
    ~TGateway();
    TGateway(const TGateway&) = delete;
    TGateway& operator=(const TGateway&) = delete;

    // Runs until `stop` is set; 0 after a clean stop, 1 when the broker's
    // client could not be started.
    int Run(const std::atomic<bool>& stop);

    // The settings for the broker from the gateway's own (the will on the
    // state topic); `password` from the password file.
    static TMqttSettings MqttSettingsFor(const TGatewayConfig& config, const std::string& password);

    // Woken when a read-out wrote a health event (none: nobody is told).
    // Set before Run; it must outlive the gateway's run.
    void SetNotifier(TNotifier* notifier) { notifier_ = notifier; }

    // With read-outs at times of day: when each unit (by name) was last read
    // out, from the history, so that a restart reads only the units that
    // missed a time (FirstReadoutAt). Set before Run.
    void SetLastReadouts(std::map<std::string, std::int64_t> last) { lastReadouts_ = std::move(last); }

private:
    struct TUnitState {
        TInventoryUnit Unit;
        std::string Key;
        std::chrono::steady_clock::time_point NextDue;  // by the interval, or a command
        std::time_t NextAt = 0;                         // by the times of day (wall clock); 0: none
        bool Running = false;
        bool Watched = false;
        std::mutex Port;                          // held for a read-out or an angle reading
        std::atomic<bool> ReadoutWaiting{false};  // pauses the watch
        std::thread Watch;
        std::string Firmware;  // as Home Assistant's device shows it
    };

    void Post(std::function<void()> event);
    struct TBatch {
        std::thread Thread;
        std::unique_ptr<TFleet> Fleet;
        std::atomic<bool> Done{false};
    };

    void ScheduleTimesOfDay();
    void StartDueReadouts();
    TSessionResult Session(std::size_t index, TSessionControl& control);
    std::optional<std::size_t> IndexOf(const std::string& name) const;
    void JoinBatches(bool all);
    void WatchLoop(std::size_t index);
    void OnReadoutDone(std::size_t index, const TReadoutOutcome& outcome);
    void StopBatches();
    void OnConnected(bool sessionPresent);
    void OnMessage(const std::string& topic, const std::string& payload, bool retained);
    void OnCommand(const std::string& topic, bool retained);
    void Announce();
    bool AnnounceUnit(TUnitState& unit);
    void OnAcknowledged(int mid);
    void Flush();

    TGatewayConfig config_;
    TGatewayTopics topics_;
    IUnitReader& reader_;
    IReadoutHistory& history_;
    TOutbox& outbox_;
    TMqttSettings mqttSettings_;
    TLog log_;
    std::unique_ptr<TMqttLink> link_;
    TNotifier* notifier_ = nullptr;
    std::map<std::string, std::int64_t> lastReadouts_;

    std::vector<std::unique_ptr<TUnitState>> units_;
    std::mutex batchesMutex_;  // the fleets are stopped from the owner while they run
    std::vector<std::unique_ptr<TBatch>> batches_;

    std::mutex eventsMutex_;
    std::condition_variable eventsReady_;
    std::deque<std::function<void()>> events_;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> connected_{false};
    // What the broker's client holds for us, kept across reconnects as the
    // client keeps it: it sends it again by itself.
    std::map<int, std::int64_t> inFlight_;  // message id -> outbox id
    std::int64_t lastQueued_ = 0;           // the newest outbox id handed to the broker's client

    std::optional<THomeAssistant> homeAssistant_;  // set when the units are announced there
    std::map<int, std::string> emptying_;          // message id -> a configuration emptied, until acknowledged
};

// The prefix and the inventory's units as the gateway takes them: every topic
// they make must pass libmosquitto's checks, each name must be one topic
// level other than "gateway", once; every watched name must be there. Throws
// EGatewayConfig naming the inventory's line.
void CheckGatewayUnits(const TGatewayConfig& config, const std::vector<TInventoryUnit>& units);
