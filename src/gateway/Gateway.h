#pragma once
// The gateway's engine: reads every unit out at start and then each interval
// (and on a command over MQTT), records each read-out with its messages in
// the outbox, publishes the outbox oldest first, and the watched units' live
// angle. One thread owns the schedule, the outbox and the broker's events;
// read-outs and watches run on their own threads and hand back to it.

#include <atomic>
#include <chrono>
#include <condition_variable>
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
#include "gateway/MqttLink.h"
#include "gateway/Outbox.h"
#include "publish/ReadoutOutcome.h"

struct TGatewayUnit {
    std::string Name;  // a topic level: no '/', '+' or '#'
    std::string Port;
    std::string Location;
    std::string Description;
};

// How the gateway reaches a unit. ReadOut and ReadAngle of one unit are never
// called at once: the engine holds the unit's port for either.
class IUnitReader {
public:
    virtual ~IUnitReader() = default;
    // A whole read-out; `stop` asks it to end early (the service is stopping).
    virtual TReadoutOutcome ReadOut(const TGatewayUnit& unit, const std::atomic<bool>& stop) = 0;
    // One reading of the live angle in degrees; nothing when it failed.
    virtual std::optional<double> ReadAngle(const TGatewayUnit& unit) = 0;
    // The watch pauses or ends: close what ReadAngle kept open.
    virtual void ReleasePort(const TGatewayUnit&) {}
};

// Where a successful read-out is kept before anything is published: the
// history, which also judges the unit's health from it.
class IReadoutHistory {
public:
    virtual ~IReadoutHistory() = default;
    // Keeps the read-out and returns the health verdict with its reasons.
    // Throws std::exception when it cannot be kept: then nothing is published.
    virtual THealthVerdict Keep(const TGatewayUnit& unit, const TReadoutOutcome& outcome) = 0;
};

class TGateway {
public:
    using TLog = std::function<void(const std::string&)>;

    TGateway(TGatewayConfig config, std::vector<TGatewayUnit> units, IUnitReader& reader, IReadoutHistory& history,
             TOutbox& outbox, TMqttSettings mqtt, TLog log);
    ~TGateway();
    TGateway(const TGateway&) = delete;
    TGateway& operator=(const TGateway&) = delete;

    // Runs until `stop` is set; 0 after a clean stop, 1 when the broker's
    // client could not be started.
    int Run(const std::atomic<bool>& stop);

    // The settings for the broker from the gateway's own (the will on
    // <prefix>/gateway/state); `password` from the password file.
    static TMqttSettings MqttSettingsFor(const TGatewayConfig& config, const std::string& password);

    static std::string Topic(const std::string& prefix, const std::string& unit, const char* leaf);

private:
    struct TUnitState {
        TGatewayUnit Unit;
        std::chrono::steady_clock::time_point NextDue;
        bool Running = false;
        bool Watched = false;
        std::mutex Port;                         // held for a read-out or an angle reading
        std::atomic<bool> ReadoutWaiting{false};  // pauses the watch
        std::thread Watch;
    };

    void Post(std::function<void()> event);
    void StartDueReadouts();
    void StartReadout(std::size_t index);
    void WatchLoop(std::size_t index);
    void OnReadoutDone(std::size_t index, const TReadoutOutcome& outcome);
    void OnConnected();
    void OnCommand(const std::string& topic, bool retained);
    void OnAcknowledged(int mid);
    void Flush();
    int ParallelLimit() const;

    TGatewayConfig config_;
    IUnitReader& reader_;
    IReadoutHistory& history_;
    TOutbox& outbox_;
    TMqttSettings mqttSettings_;
    TLog log_;
    std::unique_ptr<TMqttLink> link_;

    std::vector<std::unique_ptr<TUnitState>> units_;
    std::map<std::size_t, std::thread> readouts_;
    int running_ = 0;

    std::mutex eventsMutex_;
    std::condition_variable eventsReady_;
    std::deque<std::function<void()>> events_;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> connected_{false};
    std::map<int, std::int64_t> inFlight_;  // message id -> outbox id
    std::int64_t lastQueued_ = 0;           // the newest outbox id handed to the broker's client
};

// "name;port;location;description" lines; '#' starts a comment. Throws
// EGatewayConfig naming the line for a unit that cannot be published.
std::vector<TGatewayUnit> ParseInventory(const std::string& text, const std::string& source);
