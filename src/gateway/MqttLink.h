#pragma once
// The gateway's one connection to the broker, on libmosquitto. The library's
// own thread keeps the connection and reconnects after a growing pause; what
// happens there is handed to the owner through TMqttEvents, called on that
// thread, so the owner queues it and acts on its own thread.

#include <atomic>
#include <functional>
#include <mutex>
#include <condition_variable>
#include <set>
#include <thread>
#include <string>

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
    int MaxReconnectPauseSeconds = 60;
};

struct TMqttEvents {
    std::function<void()> Connected;
    std::function<void(const std::string& why)> Refused;  // the broker said no
    std::function<void(const std::string& why)> Lost;     // an unexpected disconnect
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

    // The message id, or -1 when the library refused it. Any thread.
    int Publish(const std::string& topic, const std::string& payload, int qos, bool retain);
    bool Subscribe(const std::string& pattern, int qos);

    // The text for a CONNACK code, with what the operator should check.
    static std::string RefusalText(int code);

private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnMessage(mosquitto*, void* self, const struct mosquitto_message* message);
    static void OnLog(mosquitto*, void* self, int level, const char* text);

    void ConnectFirst();

    TMqttSettings settings_;
    TMqttEvents events_;
    mosquitto* mosq_ = nullptr;
    // libmosquitto's thread reconnects a connection it once had; a broker
    // that is not there at start is tried again here, with the same growing
    // pause, until the first connection is under way.
    std::thread connector_;
    std::mutex connectorMutex_;
    std::condition_variable connectorWake_;
    bool connectorStop_ = false;
    std::atomic<bool> looping_{false};
    bool started_ = false;
    // While stopping, acknowledgements are kept here: the last words' may
    // arrive before mosquitto_publish has told us its id.
    std::atomic<bool> stopping_{false};
    std::mutex ackedMutex_;
    std::set<int> ackedWhileStopping_;
};
