/*
 * Wraps one libmosquitto client for the gateway. Start creates and configures the client and
 * starts a thread that runs Loop. Loop connects, drives the network traffic and reconnects after
 * spread-out pauses from TReconnectPause. Meanwhile other threads call Publish and Subscribe. The
 * library calls the static On* members with this object as user data; they update up_ and
 * reconnected_ and pass events on to TMqttEvents. Stop may publish a retained last message and
 * wait for its acknowledgement before EndLoop stops and joins the thread. Publish and Subscribe
 * need Start to have created the client first.
 */
#include "gateway/MqttLink.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// libmosquitto wants its global set-up once per process.
void InitLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string ErrorText(int rc)
{
    // For MOSQ_ERR_ERRNO the real cause is in errno, so the system's text for it is appended.
    if (rc == MOSQ_ERR_ERRNO)
        return std::string(mosquitto_strerror(rc)) + " (" + std::strerror(errno) + ")";
    return mosquitto_strerror(rc);
}

// How long one turn of the loop may wait for the socket; a publish from
// another thread wakes it at once.
constexpr int kLoopWaitMs = 250;

}  // namespace

// The first pause is raised to at least 2 ms and the maximum to at least the first pause, so the
// range picked in Next is never empty or reversed.
TReconnectPause::TReconnectPause(std::chrono::milliseconds first, std::chrono::milliseconds max, std::uint32_t seed)
    : first_(std::max(first, std::chrono::milliseconds(2))), max_(std::max(max, first_)), step_(first_), random_(seed)
{}

std::chrono::milliseconds TReconnectPause::Next()
{
    // Picks a random pause between half the current step and the whole step, then doubles the step
    // up to the maximum. With a first pause of 500 ms and a maximum of 8000 ms, the pauses fall in
    // 250–500, 500–1000, 1000–2000 and so on, and stay at 4000–8000 once the step is capped.
    std::uniform_int_distribution<long long> pick(step_.count() / 2, step_.count());
    const std::chrono::milliseconds pause(pick(random_));
    step_ = std::min(step_ * 2, max_);
    return pause;
}

// Starts the doubling again from the first pause.
void TReconnectPause::Reset() { step_ = first_; }

TMqttLink::TMqttLink(TMqttSettings settings, TMqttEvents events)
    : settings_(std::move(settings)), events_(std::move(events))
{
    InitLibraryOnce();
}

TMqttLink::~TMqttLink()
{
    EndLoop();
    if (mosq_ != nullptr)
        mosquitto_destroy(mosq_);
}

bool TMqttLink::Start(std::string& error)
{
    // The session outlives a connection: the broker says at the next connect
    // whether it still has it (and so what we published before).
    mosq_ = mosquitto_new(settings_.ClientId.c_str(), settings_.CleanSession, this);
    if (mosq_ == nullptr) {
        error = "cannot create the MQTT client: " + std::string(std::strerror(errno));
        return false;
    }
    // Fixes the protocol at MQTT 3.1.1, whose CONNACK codes RefusalText explains.
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Small messages go out at once instead of waiting for Nagle's algorithm.
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    // Other threads publish while ours runs the loop.
    mosquitto_threaded_set(mosq_, true);
    mosquitto_connect_with_flags_callback_set(mosq_, &TMqttLink::OnConnect);
    mosquitto_disconnect_callback_set(mosq_, &TMqttLink::OnDisconnect);
    mosquitto_publish_callback_set(mosq_, &TMqttLink::OnPublish);
    mosquitto_message_callback_set(mosq_, &TMqttLink::OnMessage);
    mosquitto_log_callback_set(mosq_, &TMqttLink::OnLog);

    int rc = MOSQ_ERR_SUCCESS;
    if (!settings_.WillTopic.empty()) {
        // The will is retained and sent with QoS 1. The broker publishes it if the connection ends
        // without a proper disconnect.
        rc = mosquitto_will_set(mosq_, settings_.WillTopic.c_str(), static_cast<int>(settings_.WillPayload.size()),
                                settings_.WillPayload.data(), 1, true);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "cannot set the last will: " + ErrorText(rc);
            return false;
        }
    }
    if (!settings_.User.empty()) {
        // An empty password file content becomes no password at all, so only the user name is
        // sent.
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
        // The system certificate directory is used only when no CA file is given.
        const char* caPath = caFile == nullptr ? "/etc/ssl/certs" : nullptr;
        rc = mosquitto_tls_set(mosq_, caFile, caPath, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "cannot use the CA file '" + settings_.CaFile + "': " + ErrorText(rc);
            return false;
        }
    }
    // A broker that is not there yet is no error: it is tried again.
    loop_ = std::thread([this] { Loop(); });
    return true;
}

// The library's own loop would reconnect too, but only with a pause that
// grows without jitter; this one keeps the pause short and spread.
void TMqttLink::Loop()
{
    // The pause is local to the thread, so each run of Loop starts again from the first pause.
    TReconnectPause pause(settings_.FirstReconnectPause, settings_.MaxReconnectPause);
    int rc = mosquitto_connect_async(mosq_, settings_.Broker.Host.c_str(), settings_.Broker.Port,
                                     settings_.KeepAliveSeconds);
    for (;;) {
        {
            std::lock_guard lock(loopMutex_);
            // The stop flag is checked under loopMutex_ on every turn, so EndLoop is seen within
            // one wait of the loop.
            if (loopStop_)
                return;
        }
        if (rc == MOSQ_ERR_SUCCESS) {
            // Waits up to kLoopWaitMs for the socket. Any error leaves this branch and leads to a
            // pause and a reconnect.
            rc = mosquitto_loop(mosq_, kLoopWaitMs, 1);
            if (rc == MOSQ_ERR_SUCCESS)
                continue;
            // The disconnect callback has said what happened.
        } else {
            Report(events_.Lost, "cannot reach the broker: " + ErrorText(rc));
        }
        // OnConnect sets reconnected_ when a connection succeeds. The next failure after that
        // starts again from the short first pause instead of the grown one.
        if (reconnected_.exchange(false))
            pause.Reset();
        // False means a stop was requested during the pause.
        if (!PauseUnlessStopped(pause.Next()))
            return;
        rc = mosquitto_reconnect_async(mosq_);
    }
}

bool TMqttLink::PauseUnlessStopped(std::chrono::milliseconds pause)
{
    std::unique_lock lock(loopMutex_);
    // wait_for with a predicate returns true when loopStop_ became true, so the negation means the
    // full pause passed without a stop.
    return !loopWake_.wait_for(lock, pause, [this] { return loopStop_; });
}

void TMqttLink::Report(const std::function<void(const std::string&)>& event, const std::string& why)
{
    {
        std::lock_guard lock(reportMutex_);
        // The same message twice in a row is reported once, so a broker that stays away does not
        // flood the log. OnConnect clears the last message, so the same failure is reported again
        // after a good connection.
        if (why == lastReport_)
            return;
        lastReport_ = why;
    }
    if (event)
        event(why);
}

void TMqttLink::EndLoop()
{
    {
        std::lock_guard lock(loopMutex_);
        // The flag is set under the mutex before the notify, so a waiter in PauseUnlessStopped
        // cannot miss it.
        loopStop_ = true;
    }
    loopWake_.notify_all();
    if (mosq_ != nullptr)
        mosquitto_disconnect(mosq_);  // wakes the loop's wait for the socket
    if (loop_.joinable())
        loop_.join();
    up_ = false;
}

void TMqttLink::Stop(const std::string& lastTopic, const std::string& lastWords, int waitMs)
{
    // Does nothing if Start never succeeded or the loop has already been joined.
    if (mosq_ == nullptr || !loop_.joinable())
        return;
    if (up_ && !lastTopic.empty()) {
        // Set before the publish, so an acknowledgement that arrives at once is still recorded by
        // OnPublish.
        stopping_ = true;
        int mid = 0;
        if (mosquitto_publish(mosq_, &mid, lastTopic.c_str(), static_cast<int>(lastWords.size()), lastWords.data(), 1,
                              true) == MOSQ_ERR_SUCCESS) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
            auto acked = [&] {
                std::lock_guard lock(ackedMutex_);
                return ackedWhileStopping_.count(mid) > 0;
            };
            // Polls every 10 ms until the message id is acknowledged or waitMs has passed; the
            // loop is ended either way.
            while (!acked() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EndLoop();
}

int TMqttLink::Publish(const std::string& topic, const std::string& payload, int qos, bool retain)
{
    int mid = 0;
    const int rc =
        mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain);
    // Not connected: the library has queued a QoS 1 message under its id
    // and sends it once it is connected again.
    const bool queued = rc == MOSQ_ERR_NO_CONN && qos > 0 && mid > 0;
    // Returns the message id, or -1. QoS 0 while disconnected gives -1 because nothing was queued.
    return rc == MOSQ_ERR_SUCCESS || queued ? mid : -1;
}

bool TMqttLink::Subscribe(const std::string& pattern, int qos)
{
    // True only says the request went to the library; whether the broker granted the subscription
    // is not checked.
    return mosquitto_subscribe(mosq_, nullptr, pattern.c_str(), qos) == MOSQ_ERR_SUCCESS;
}

std::string TMqttLink::RefusalText(int code)
{
    std::string text = mosquitto_connack_string(code);
    // In MQTT 3.1.1, CONNACK codes 4 and 5 mean a bad user name or password and not authorized;
    // code 2 means the client identifier was rejected.
    if (code == 4 || code == 5)
        text += " (check user and password-file, and the broker's access list)";
    if (code == 2)
        text += " (check client-id)";
    return text;
}

void TMqttLink::OnConnect(mosquitto*, void* self, int rc, int flags)
{
    auto* link = static_cast<TMqttLink*>(self);
    if (rc == 0) {
        // Bit 0 of the connect flags is MQTT's session-present flag: whether the broker still had
        // the session.
        link->up_ = true;
        link->reconnected_ = true;
        {
            std::lock_guard lock(link->reportMutex_);
            link->lastReport_.clear();
        }
        if (link->events_.Connected)
            link->events_.Connected((flags & 1) != 0);
    } else {
        link->Report(link->events_.Refused, "the broker refused the connection: " + RefusalText(rc));
    }
}

void TMqttLink::OnDisconnect(mosquitto*, void* self, int rc)
{
    auto* link = static_cast<TMqttLink*>(self);
    // Reads and clears up_ in one step, so the message tells a lost connection from a connect that
    // never worked.
    const bool wasUp = link->up_.exchange(false);
    if (rc == 0)
        return;  // our own disconnect
    if (wasUp)
        link->Report(link->events_.Lost, "lost the broker: " + ErrorText(rc));
    else if (rc != MOSQ_ERR_CONN_REFUSED)  // a refusal has been said by OnConnect
        link->Report(link->events_.Lost, "cannot reach the broker: " + ErrorText(rc));
}

void TMqttLink::OnPublish(mosquitto*, void* self, int mid)
{
    auto* link = static_cast<TMqttLink*>(self);
    // Acknowledgements are collected only while stopping, so the set does not grow in normal
    // running.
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
    // The payload pointer can be null for an empty message; otherwise exactly payloadlen bytes are
    // copied.
    link->events_.Message(message->topic, bytes == nullptr ? std::string() : std::string(bytes, message->payloadlen),
                          message->retain);
}

void TMqttLink::OnLog(mosquitto*, void* self, int level, const char* text)
{
    auto* link = static_cast<TMqttLink*>(self);
    // Only the library's errors and warnings are passed on.
    if ((level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) != 0 && link->events_.Log && text != nullptr)
        link->events_.Log(text);
}
