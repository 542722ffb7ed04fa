#include "gateway/MqttLink.h"

#include <mosquitto.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// libmosquitto wants its global set-up once per process.
void InitLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string ErrorText(int rc)
{
    if (rc == MOSQ_ERR_ERRNO)
        return std::string(mosquitto_strerror(rc)) + " (" + std::strerror(errno) + ")";
    return mosquitto_strerror(rc);
}

}  // namespace

TMqttLink::TMqttLink(TMqttSettings settings, TMqttEvents events)
    : settings_(std::move(settings)), events_(std::move(events))
{
    InitLibraryOnce();
}

TMqttLink::~TMqttLink()
{
    {
        std::lock_guard lock(connectorMutex_);
        connectorStop_ = true;
    }
    connectorWake_.notify_all();
    if (connector_.joinable())
        connector_.join();
    if (mosq_ != nullptr) {
        if (looping_) {
            mosquitto_disconnect(mosq_);
            mosquitto_loop_stop(mosq_, true);
        }
        mosquitto_destroy(mosq_);
    }
}

bool TMqttLink::Start(std::string& error)
{
    mosq_ = mosquitto_new(settings_.ClientId.c_str(), true, this);
    if (mosq_ == nullptr) {
        error = "cannot create the MQTT client: " + std::string(std::strerror(errno));
        return false;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Small messages go out at once instead of waiting for Nagle's algorithm.
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(mosq_, &TMqttLink::OnConnect);
    mosquitto_disconnect_callback_set(mosq_, &TMqttLink::OnDisconnect);
    mosquitto_publish_callback_set(mosq_, &TMqttLink::OnPublish);
    mosquitto_message_callback_set(mosq_, &TMqttLink::OnMessage);
    mosquitto_log_callback_set(mosq_, &TMqttLink::OnLog);
    mosquitto_reconnect_delay_set(mosq_, 1, settings_.MaxReconnectPauseSeconds, true);

    int rc = MOSQ_ERR_SUCCESS;
    if (!settings_.WillTopic.empty()) {
        rc = mosquitto_will_set(mosq_, settings_.WillTopic.c_str(), static_cast<int>(settings_.WillPayload.size()),
                                settings_.WillPayload.data(), 1, true);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "cannot set the last will: " + ErrorText(rc);
            return false;
        }
    }
    if (!settings_.User.empty()) {
        rc = mosquitto_username_pw_set(mosq_, settings_.User.c_str(),
                                       settings_.Password.empty() ? nullptr : settings_.Password.c_str());
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "cannot use the user name: " + ErrorText(rc);
            return false;
        }
    }
    if (settings_.Broker.Tls) {
        // Without a CA file the system's trusted authorities check the broker.
        const char* caFile = settings_.CaFile.empty() ? nullptr : settings_.CaFile.c_str();
        const char* caPath = caFile == nullptr ? "/etc/ssl/certs" : nullptr;
        rc = mosquitto_tls_set(mosq_, caFile, caPath, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "cannot use the CA file '" + settings_.CaFile + "': " + ErrorText(rc);
            return false;
        }
    }
    // A broker that is not there yet is no error: it is tried again.
    started_ = true;
    connector_ = std::thread([this] { ConnectFirst(); });
    return true;
}

void TMqttLink::ConnectFirst()
{
    int pause = 1;
    std::unique_lock lock(connectorMutex_);
    while (!connectorStop_) {
        lock.unlock();
        const int rc = mosquitto_connect_async(mosq_, settings_.Broker.Host.c_str(), settings_.Broker.Port,
                                               settings_.KeepAliveSeconds);
        if (rc == MOSQ_ERR_SUCCESS) {
            const int loop = mosquitto_loop_start(mosq_);
            if (loop == MOSQ_ERR_SUCCESS) {
                looping_ = true;
            } else if (events_.Log) {
                events_.Log("cannot start the MQTT thread: " + ErrorText(loop));
            }
            return;
        }
        if (events_.Lost)
            events_.Lost("cannot reach the broker: " + ErrorText(rc));
        lock.lock();
        connectorWake_.wait_for(lock, std::chrono::seconds(pause), [this] { return connectorStop_; });
        pause = std::min(pause * 2, settings_.MaxReconnectPauseSeconds);
    }
}

void TMqttLink::Stop(const std::string& lastTopic, const std::string& lastWords, int waitMs)
{
    if (mosq_ == nullptr || !started_)
        return;
    {
        std::lock_guard lock(connectorMutex_);
        connectorStop_ = true;
    }
    connectorWake_.notify_all();
    if (connector_.joinable())
        connector_.join();
    started_ = false;
    if (!looping_)
        return;
    if (!lastTopic.empty()) {
        stopping_ = true;
        int mid = 0;
        if (mosquitto_publish(mosq_, &mid, lastTopic.c_str(), static_cast<int>(lastWords.size()), lastWords.data(), 1,
                              true) == MOSQ_ERR_SUCCESS) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
            auto acked = [&] {
                std::lock_guard lock(ackedMutex_);
                return ackedWhileStopping_.count(mid) > 0;
            };
            while (!acked() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    looping_ = false;
}

int TMqttLink::Publish(const std::string& topic, const std::string& payload, int qos, bool retain)
{
    int mid = 0;
    const int rc =
        mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain);
    return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

bool TMqttLink::Subscribe(const std::string& pattern, int qos)
{
    return mosquitto_subscribe(mosq_, nullptr, pattern.c_str(), qos) == MOSQ_ERR_SUCCESS;
}

std::string TMqttLink::RefusalText(int code)
{
    std::string text = mosquitto_connack_string(code);
    if (code == 4 || code == 5)
        text += " (check user and password-file, and the broker's access list)";
    if (code == 2)
        text += " (check client-id)";
    return text;
}

void TMqttLink::OnConnect(mosquitto*, void* self, int rc)
{
    auto* link = static_cast<TMqttLink*>(self);
    if (rc == 0) {
        if (link->events_.Connected)
            link->events_.Connected();
    } else if (link->events_.Refused) {
        link->events_.Refused("the broker refused the connection: " + RefusalText(rc));
    }
}

void TMqttLink::OnDisconnect(mosquitto*, void* self, int rc)
{
    auto* link = static_cast<TMqttLink*>(self);
    if (rc != 0 && link->events_.Lost)
        link->events_.Lost("lost the broker: " + ErrorText(rc));
}

void TMqttLink::OnPublish(mosquitto*, void* self, int mid)
{
    auto* link = static_cast<TMqttLink*>(self);
    if (link->stopping_) {
        std::lock_guard lock(link->ackedMutex_);
        link->ackedWhileStopping_.insert(mid);
    }
    if (link->events_.Acknowledged)
        link->events_.Acknowledged(mid);
}

void TMqttLink::OnMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* link = static_cast<TMqttLink*>(self);
    if (!link->events_.Message || message == nullptr || message->topic == nullptr)
        return;
    const auto* bytes = static_cast<const char*>(message->payload);
    link->events_.Message(message->topic, bytes == nullptr ? std::string() : std::string(bytes, message->payloadlen),
                          message->retain);
}

void TMqttLink::OnLog(mosquitto*, void* self, int level, const char* text)
{
    auto* link = static_cast<TMqttLink*>(self);
    if ((level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) != 0 && link->events_.Log && text != nullptr)
        link->events_.Log(text);
}
