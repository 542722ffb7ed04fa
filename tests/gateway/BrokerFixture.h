#pragma once
// A real mosquitto broker for the gateway's tests, on a free loopback port,
// with a configuration the test writes; and a subscriber of our own that
// records what arrives. Every wait is bounded and every process is ended.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

struct mosquitto;

// A fresh folder under the system's temporary folder, removed at the end.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    std::string Write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path path_;
};

int FreeLoopbackPort();
bool HaveProgram(const char* path);

struct TBrokerOptions {
    bool Tls = false;    // a certificate for 127.0.0.1 made with openssl
    std::string User{};  // with a password: anonymous clients are refused
    std::string Password{};
    bool Persistent = false;  // sessions and retained messages survive a restart
};

class TBroker {
public:
    TBroker(const TTempDir& dir, TBrokerOptions options);
    ~TBroker();
    TBroker(const TBroker&) = delete;
    TBroker& operator=(const TBroker&) = delete;

    // Starts the broker and waits until it takes connections; false with
    // the broker's log in Log() when it did not come up.
    bool Start();
    void Stop();  // SIGTERM, then SIGKILL after a bounded wait
    int Port() const { return port_; }
    std::string Url() const;
    std::string CaFile() const { return caFile_; }
    std::string Log() const;

private:
    const TTempDir& dir_;
    TBrokerOptions options_;
    int port_ = 0;
    pid_t pid_ = -1;
    std::string caFile_;
    std::string configFile_;
};

struct TReceived {
    std::string Topic;
    std::string Payload;
    bool Retained = false;
    std::chrono::steady_clock::time_point At;
};

// Our own subscriber on libmosquitto: subscribes to everything under a prefix
// and keeps each message.
class TSubscriber {
public:
    struct TOptions {
        std::string ClientId = "test-subscriber";
        bool CleanSession = true;
        std::string User{};
        std::string Password{};
        std::string CaFile{};
    };
    TSubscriber(const TBroker& broker, TOptions options);
    ~TSubscriber();
    TSubscriber(const TSubscriber&) = delete;
    TSubscriber& operator=(const TSubscriber&) = delete;

    // Connects and subscribes to `pattern` at QoS 1; false after a bounded wait.
    bool Connect(const std::string& pattern);
    void Disconnect();
    bool Publish(const std::string& topic, const std::string& payload, bool retain = false);
    // A round trip to the broker: it handles a connection's packets in
    // order, so once this returns it has taken the acknowledgement of every
    // message received before. Stopping the broker earlier may keep one of
    // them as unacknowledged, and QoS 1 then rightly delivers it again.
    bool Settle();

    std::vector<TReceived> Messages() const;
    std::vector<TReceived> On(const std::string& topic) const;
    // Waits up to `timeout` until `ready` holds for the messages so far.
    bool WaitFor(const std::function<bool(const std::vector<TReceived>&)>& ready,
                 std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;
    bool WaitForCount(const std::string& topic, std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;
    void Clear();

private:
    static void OnMessage(mosquitto*, void* self, const struct mosquitto_message* message);
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);

    const TBroker& broker_;
    TOptions options_;
    mosquitto* mosq_ = nullptr;
    bool looping_ = false;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<TReceived> messages_;
    int connectResult_ = -1;
    bool subscribed_ = false;
};

// How many of `all` came on `topic` (for WaitFor's predicates, which must
// not call back into the subscriber).
std::size_t CountOn(const std::vector<TReceived>& all, const std::string& topic);

// A number from a JSON text: the value after "key": (enough for our ids).
long long JsonInt(const std::string& json, const std::string& key);
