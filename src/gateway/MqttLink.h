#pragma once
// The gateway's one connection to the broker, on libmosquitto. A thread of
// our own runs the library's loop and, when the broker is away, tries again
// after a short pause with jitter; what happens there is handed to the owner
// through TMqttEvents, called on that thread, so the owner queues it and
// acts on its own thread.
//
// The session is kept (no clean session): the broker tells at each connect
// whether it still holds it, and with it what it was given before. The
// library keeps the QoS 1 messages it was handed until the broker
// acknowledges them, and sends them again after a reconnect by itself.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "gateway/GatewayConfig.h"

struct mosquitto;

struct TMqttSettings {
    TBrokerAddress Broker;
    std::string ClientId;
    std::string User;
    std::string Password;
    std::string CaFile;
    std::string WillTopic;  // published by the broker when the link is lost
    std::string WillPayload;
    int KeepAliveSeconds = 30;
    // A session the broker forgets at the disconnect: for a client that only
    // looks (--check), never for the gateway's own.
    bool CleanSession = false;
    // The pause before the broker is tried again starts at the first and
    // doubles after each failed try up to the second: a broker that is back
    // is reached within seconds, and one that is away is not hammered.
    std::chrono::milliseconds FirstReconnectPause{500};
    std::chrono::milliseconds MaxReconnectPause{4000};
};

// The pauses between tries: each drawn at random from the upper half of its
// step, so that many gateways that lost one broker do not return in step.
class TReconnectPause {
public:
    TReconnectPause(std::chrono::milliseconds first, std::chrono::milliseconds max,
                    std::uint32_t seed = std::random_device{}());
    std::chrono::milliseconds Next();
    // Connected again: the next loss starts at the first pause.
    void Reset();

private:
    std::chrono::milliseconds first_, max_, step_;
    std::mt19937 random_;
};

struct TMqttEvents {
    // Connected; whether the broker still held the session from before.
    std::function<void(bool sessionPresent)> Connected;
    std::function<void(const std::string& why)> Refused;  // the broker said no
    std::function<void(const std::string& why)> Lost;     // lost, or cannot reach the broker
    std::function<void(int mid)> Acknowledged;            // a QoS 1 message reached the broker
    std::function<void(const std::string& topic, const std::string& payload, bool retained)> Message;
    std::function<void(const std::string& line)> Log;  // the library's errors and warnings
};

class TMqttLink {
public:
    TMqttLink(TMqttSettings settings, TMqttEvents events);
    ~TMqttLink();
    TMqttLink(const TMqttLink&) = delete;
    TMqttLink& operator=(const TMqttLink&) = delete;

    // Starts connecting in the background; false with `error` when the
    // settings cannot be used (a CA file that is missing, say).
    bool Start(std::string& error);
    // Publishes `lastWords` (retained, QoS 1) when connected, waits up to
    // `waitMs` for it to be acknowledged, disconnects and ends the thread.
    void Stop(const std::string& lastTopic, const std::string& lastWords, int waitMs);

    // The message id, or -1 when the library refused it. A QoS 1 message
    // handed over while the link is down is kept by the library and sent
    // when it is back, so it has an id too. Any thread.
    int Publish(const std::string& topic, const std::string& payload, int qos, bool retain);
    bool Subscribe(const std::string& pattern, int qos);

    // The text for a CONNACK code, with what the operator should check.
    static std::string RefusalText(int code);

private:
    static void OnConnect(mosquitto*, void* self, int rc, int flags);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnMessage(mosquitto*, void* self, const struct mosquitto_message* message);
    static void OnLog(mosquitto*, void* self, int level, const char* text);

    void Loop();
    bool PauseUnlessStopped(std::chrono::milliseconds pause);
    // Says a failure once, not at every try while it lasts.
    void Report(const std::function<void(const std::string&)>& event, const std::string& why);
    void EndLoop();

    TMqttSettings settings_;
    TMqttEvents events_;
    mosquitto* mosq_ = nullptr;
    std::thread loop_;
    std::mutex loopMutex_;
    std::condition_variable loopWake_;
    bool loopStop_ = false;
    std::atomic<bool> up_{false};           // a CONNACK that accepted us, and no loss since
    std::atomic<bool> reconnected_{false};  // the pause starts small again after a loss
    std::mutex reportMutex_;
    std::string lastReport_;
    // While stopping, acknowledgements are kept here: the last words' may
    // arrive before mosquitto_publish has told us its id.
    std::atomic<bool> stopping_{false};
    std::mutex ackedMutex_;
    std::set<int> ackedWhileStopping_;
};
