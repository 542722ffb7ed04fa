/*
 * These helpers let gateway tests run against a real MQTT broker: a temporary folder, a free
 * loopback port, a mosquitto broker run as a child process, and a libmosquitto client that records
 * what it receives. TBroker writes its configuration into the folder on its first Start, with TLS
 * from a self-signed certificate or a password file if asked, then forks the broker with its
 * output going to broker.log and polls the port until it accepts. TSubscriber's callbacks run on
 * libmosquitto's own thread and record the connect result, the subscribe acknowledgement and each
 * message under one mutex, waking every wait through one condition variable. Connect must succeed
 * before Publish, Settle or any wait is used.
 */
#include "BrokerFixture.h"

#include <mosquitto.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

TTempDir::TTempDir()
{
    // mkdtemp rewrites the XXXXXX in the string's buffer, so path_ gets the name it actually made.
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-gateway-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TTempDir::~TTempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ec);
}

std::string TTempDir::Write(const std::string& name, const std::string& text) const
{
    const std::string path = File(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Binding to port 0 lets the kernel choose a free port, which getsockname then reports. The socket
// is closed again, and 0 is returned if bind or getsockname fails.
int FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

bool HaveProgram(const char* path) { return access(path, X_OK) == 0; }

namespace {

// The child sends stdout and stderr to /dev/null and runs argv[0] found through PATH. The parent
// waits for it, and the result is true only for a normal exit with status 0.
bool RunQuiet(const std::vector<std::string>& argv)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit is used, not exit, so a failed exec does not run the parent's exit handlers or
        // flush its copied buffers a second time.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One connect attempt to the loopback port; the socket is closed whatever the result.
bool CanConnect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

}  // namespace

TBroker::TBroker(const TTempDir& dir, TBrokerOptions options) : dir_(dir), options_(std::move(options))
{
    // The port is chosen up front so Url() and the subscriber can use it before Start.
    port_ = FreeLoopbackPort();
}

TBroker::~TBroker() { Stop(); }

std::string TBroker::Url() const
{
    return std::string(options_.Tls ? "mqtts" : "mqtt") + "://127.0.0.1:" + std::to_string(port_);
}

std::string TBroker::Log() const
{
    std::ifstream in(dir_.File("broker.log"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool TBroker::Start()
{
    // The configuration is written on the first Start only. Later Starts reuse it and so keep the
    // same port, users and persistence folder.
    if (configFile_.empty()) {
        std::string conf = "listener " + std::to_string(port_) + " 127.0.0.1\n";
        // As root, mosquitto would drop to its own user and could not read
        // the files the test wrote.
        if (const passwd* pw = getpwuid(getuid()))
            conf += std::string("user ") + pw->pw_name + "\n";
        // The broker logs to stderr, which the child sends into broker.log.
        conf += "log_dest stderr\nlog_type all\nconnection_messages true\n";
        if (options_.Persistent)
            conf += "persistence true\npersistence_location " + dir_.Path().string() + "/\n";
        if (options_.Tls) {
            caFile_ = dir_.File("broker.crt");
            const std::string key = dir_.File("broker.key");
            if (!RunQuiet({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                           "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key,
                           "-out", caFile_}))
                return false;
            conf += "cafile " + caFile_ + "\ncertfile " + caFile_ + "\nkeyfile " + key + "\n";
        }
        if (!options_.User.empty()) {
            const std::string passwords = dir_.File("passwords");
            // -c creates the file and -b takes the password from the arguments instead of
            // prompting.
            if (!RunQuiet({"mosquitto_passwd", "-c", "-b", passwords, options_.User, options_.Password}))
                return false;
            chmod(passwords.c_str(), 0600);
            conf += "allow_anonymous false\npassword_file " + passwords + "\n";
        } else {
            conf += "allow_anonymous true\n";
        }
        configFile_ = dir_.Write("broker.conf", conf);
    }
    const std::string log = dir_.File("broker.log");
    pid_ = fork();
    if (pid_ == 0) {
        // The log is opened for appending, so a restarted broker adds to the same log.
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        execl("/usr/sbin/mosquitto", "mosquitto", "-c", configFile_.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Polls up to 100 times, 50 ms apart, which is about 5 s. If the child has already exited, it
    // has been reaped and Start fails. If the port never accepts, the child is stopped.
    for (int i = 0; i < 100; ++i) {
        if (CanConnect(port_))
            return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Stop();
    return false;
}

// Does nothing when no child is running. After SIGTERM it waits up to about 5 s, then sends
// SIGKILL and waits to reap. Setting pid_ to -1 lets the destructor call Stop again harmlessly.
void TBroker::Stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

TSubscriber::TSubscriber(const TBroker& broker, TOptions options) : broker_(broker), options_(std::move(options))
{
    mosquitto_lib_init();
}

TSubscriber::~TSubscriber() { Disconnect(); }

// Any earlier connection is dropped and the flags are reset first. this is passed as the userdata,
// so the static callbacks can reach the object. The keepalive is 30 s.
bool TSubscriber::Connect(const std::string& pattern)
{
    Disconnect();
    {
        std::lock_guard lock(mutex_);
        connectResult_ = -1;
        subscribed_ = false;
    }
    mosq_ = mosquitto_new(options_.ClientId.c_str(), options_.CleanSession, this);
    mosquitto_connect_callback_set(mosq_, &TSubscriber::OnConnect);
    mosquitto_message_callback_set(mosq_, &TSubscriber::OnMessage);
    mosquitto_subscribe_callback_set(mosq_, &TSubscriber::OnSubscribe);
    if (!options_.User.empty())
        mosquitto_username_pw_set(mosq_, options_.User.c_str(), options_.Password.c_str());
    if (!options_.CaFile.empty())
        mosquitto_tls_set(mosq_, options_.CaFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (mosquitto_connect(mosq_, "127.0.0.1", broker_.Port(), 30) != MOSQ_ERR_SUCCESS)
        return false;
    // From here the callbacks run on libmosquitto's network thread.
    mosquitto_loop_start(mosq_);
    looping_ = true;
    std::unique_lock lock(mutex_);
    // connectResult_ stays -1 until the connect callback stores the broker's code, and only 0
    // counts as connected. Each of the two waits gives up after 10 s.
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [this] { return connectResult_ >= 0; }) ||
        connectResult_ != 0)
        return false;
    // The lock is not held while calling into libmosquitto; it is taken again before waiting for
    // the subscribe acknowledgement.
    lock.unlock();
    mosquitto_subscribe(mosq_, nullptr, pattern.c_str(), 1);
    lock.lock();
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return subscribed_; });
}

void TSubscriber::Disconnect()
{
    if (mosq_ == nullptr)
        return;
    mosquitto_disconnect(mosq_);
    // Stopping with force true ends the network thread even though the disconnect may not have
    // gone out.
    if (looping_)
        mosquitto_loop_stop(mosq_, true);
    looping_ = false;
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
}

bool TSubscriber::Publish(const std::string& topic, const std::string& payload, bool retain)
{
    // Publishes at QoS 1. Success means libmosquitto accepted the message, not that the broker has
    // it yet.
    return mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                             retain) == MOSQ_ERR_SUCCESS;
}

// A round trip to the broker: subscribes to a topic nothing publishes on and waits up to 10 s for
// its acknowledgement.
bool TSubscriber::Settle()
{
    std::unique_lock lock(mutex_);
    subscribed_ = false;
    lock.unlock();
    if (mosquitto_subscribe(mosq_, nullptr, "settle/none", 1) != MOSQ_ERR_SUCCESS)
        return false;
    lock.lock();
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return subscribed_; });
}

// Stores the broker's connect code and wakes the wait in Connect.
void TSubscriber::OnConnect(mosquitto*, void* self, int rc)
{
    auto* s = static_cast<TSubscriber*>(self);
    std::lock_guard lock(s->mutex_);
    s->connectResult_ = rc;
    s->changed_.notify_all();
}

void TSubscriber::OnSubscribe(mosquitto*, void* self, int, int, const int*)
{
    auto* s = static_cast<TSubscriber*>(self);
    std::lock_guard lock(s->mutex_);
    s->subscribed_ = true;
    s->changed_.notify_all();
}

// The topic and payload are copied because libmosquitto owns the message; a null payload is stored
// as empty. The arrival time is taken before the lock.
void TSubscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* s = static_cast<TSubscriber*>(self);
    TReceived r;
    r.Topic = message->topic;
    if (message->payload != nullptr)
        r.Payload.assign(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
    r.Retained = message->retain;
    r.At = std::chrono::steady_clock::now();
    std::lock_guard lock(s->mutex_);
    s->messages_.push_back(std::move(r));
    s->changed_.notify_all();
}

// Returns a copy made under the lock, so callers can read it while messages keep arriving.
std::vector<TReceived> TSubscriber::Messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<TReceived> TSubscriber::On(const std::string& topic) const
{
    std::vector<TReceived> out;
    for (auto& m : Messages())
        if (m.Topic == topic)
            out.push_back(m);
    return out;
}

// The predicate is checked under the lock, once at the start and again on each notify. The result
// is false if it is still unmet at the timeout.
bool TSubscriber::WaitFor(const std::function<bool(const std::vector<TReceived>&)>& ready,
                          std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return ready(messages_); });
}

bool TSubscriber::WaitForCount(const std::string& topic, std::size_t count, std::chrono::milliseconds timeout) const
{
    return WaitFor([&](const std::vector<TReceived>& all) { return CountOn(all, topic) >= count; }, timeout);
}

void TSubscriber::Clear()
{
    std::lock_guard lock(mutex_);
    messages_.clear();
}

// A text search rather than a JSON parser: it finds the first "key": anywhere, even nested, skips
// spaces and reads a number. For {"count": 7} and key "count" it returns 7. It returns -1 if the
// key is absent, and 0 if no digits follow.
long long JsonInt(const std::string& json, const std::string& key)
{
    const std::string needle = "\"" + key + "\":";
    auto at = json.find(needle);
    if (at == std::string::npos)
        return -1;
    at += needle.size();
    while (at < json.size() && json[at] == ' ')
        ++at;
    return std::strtoll(json.c_str() + at, nullptr, 10);
}

// Counts only exact topic matches; wildcards are not expanded.
std::size_t CountOn(const std::vector<TReceived>& all, const std::string& topic)
{
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](auto& m) { return m.Topic == topic; }));
}
