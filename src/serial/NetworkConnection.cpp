#include "serial/NetworkConnection.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "serial/LineRules.h"

namespace {

using Clock = std::chrono::steady_clock;

// Name lookup with a time limit. getaddrinfo cannot be interrupted, so it runs
// on a thread of its own; when the time is up the thread is left to finish
// alone and its result is dropped.

struct TLookup {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    int Result = 0;
    std::vector<sockaddr_storage> Addresses;
    std::vector<socklen_t> Lengths;
};

void CollectAddresses(const addrinfo* list, TLookup& into)
{
    for (const addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        sockaddr_storage s{};
        std::memcpy(&s, a->ai_addr, a->ai_addrlen);
        into.Addresses.push_back(s);
        into.Lengths.push_back(a->ai_addrlen);
    }
}

addrinfo Hints(int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV | AI_ADDRCONFIG;
    return hints;
}

// 0, EAI_* from getaddrinfo, or EAI_AGAIN when the time ran out.
int LookUp(const TNetworkTarget& target, Clock::time_point deadline, TLookup& out)
{
    const std::string service = std::to_string(target.Port);
    // Addresses need no lookup and cannot hang.
    {
        const addrinfo hints = Hints(AI_NUMERICHOST);
        addrinfo* list = nullptr;
        if (::getaddrinfo(target.Host.c_str(), service.c_str(), &hints, &list) == 0) {
            CollectAddresses(list, out);
            ::freeaddrinfo(list);
            return 0;
        }
    }
    auto shared = std::make_shared<TLookup>();
    try {
        std::thread([shared, host = target.Host, service] {
            const addrinfo hints = Hints(0);
            addrinfo* list = nullptr;
            const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
            std::lock_guard lock(shared->Mutex);
            shared->Result = rc;
            if (rc == 0) {
                CollectAddresses(list, *shared);
                ::freeaddrinfo(list);
            }
            shared->Finished = true;
            shared->Done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return EAI_SYSTEM;
    }
    std::unique_lock lock(shared->Mutex);
    if (!shared->Done.wait_until(lock, deadline, [&] { return shared->Finished; }))
        return EAI_AGAIN;
    out.Result = shared->Result;
    out.Addresses = shared->Addresses;
    out.Lengths = shared->Lengths;
    return shared->Result;
}

void SetOption(int fd, int level, int name, int value) { ::setsockopt(fd, level, name, &value, sizeof value); }

// One connection attempt to one address, ending by deadline; the connected
// socket or -1 with err set.
int ConnectOne(const sockaddr_storage& address, socklen_t length, Clock::time_point deadline, int& err)
{
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        if (errno != EINPROGRESS) {
            err = errno;
            ::close(fd);
            return -1;
        }
        // Writable means settled either way; SO_ERROR tells which.
        const int waited = SerialOs::WaitWritable(fd, deadline);
        int soError = 0;
        if (waited == 0 || waited == EPIPE) {
            socklen_t len = sizeof soError;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
                soError = errno;
        } else {
            soError = waited;
        }
        if (soError != 0) {
            err = soError;
            ::close(fd);
            return -1;
        }
    }
    // Single bytes must leave at once: the unit echoes each before the next.
    SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    // A server that vanishes without a word is noticed, also while idle.
    SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, 10);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, 5);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, 3);
    // Unacknowledged output fails the connection after this long instead of
    // the kernel's many minutes.
    SetOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, 10000);
    err = 0;
    return fd;
}

// The lookup and its reason: 0, or the errno value for a host that has no
// address.
int LookUpHost(const TNetworkTarget& target, int ms, Clock::time_point deadline, TLookup& found, std::string& reason)
{
    if (const int rc = LookUp(target, deadline, found); rc != 0) {
        if (rc == EAI_AGAIN && Clock::now() >= deadline) {
            reason = "The host name " + target.Host + " could not be looked up within " + DurationText(ms) + ".";
            return ETIMEDOUT;
        }
        if (rc == EAI_SYSTEM) {
            const int err = errno ? errno : EIO;
            reason = "The host name " + target.Host + " could not be looked up: " + std::strerror(err) + ".";
            return err;
        }
        reason = "The host name " + target.Host + " is unknown (" + ::gai_strerror(rc) + ").";
        return ENXIO;
    }
    if (found.Addresses.empty()) {
        reason = "The host name " + target.Host + " has no address to connect to.";
        return ENXIO;
    }
    return 0;
}

std::string ConnectReason(const TNetworkTarget& target, int err, int connectMs)
{
    const std::string where = target.Text();
    switch (err) {
    case ECONNREFUSED: return where + " refused the connection: no serial server listens on that port.";
    case ENETUNREACH:
    case EHOSTUNREACH: return where + " cannot be reached: there is no route to that host.";
    case ETIMEDOUT: return where + " did not answer within " + DurationText(connectMs) + ".";
    default: return where + ": " + std::strerror(err) + ".";
    }
}

}  // namespace

std::string DurationText(int ms)
{
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

int ResolveNetworkHost(const TNetworkTarget& target, int lookupMs, std::vector<std::string>& addresses,
                       std::string& reason)
{
    addresses.clear();
    TLookup found;
    if (const int err = LookUpHost(target, lookupMs, Clock::now() + std::chrono::milliseconds(lookupMs), found, reason);
        err != 0)
        return err;
    for (const auto& a : found.Addresses) {
        char text[INET6_ADDRSTRLEN] = "";
        const void* raw = a.ss_family == AF_INET6
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr)
                              : static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(a).sin_addr);
        if (::inet_ntop(a.ss_family, raw, text, sizeof text) &&
            std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.push_back(text);
    }
    return 0;
}

int ConnectNetwork(const TNetworkTarget& target, int connectMs, int& fd, std::string& reason)
{
    fd = -1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(connectMs);
    TLookup found;
    if (const int err = LookUpHost(target, connectMs, deadline, found, reason); err != 0)
        return err;
    int firstErr = 0;
    for (std::size_t i = 0; i < found.Addresses.size() && fd < 0; ++i) {
        int err = 0;
        fd = ConnectOne(found.Addresses[i], found.Lengths[i], deadline, err);
        // A refusal or a missing route says more than the address tried after it.
        if (fd < 0 && firstErr == 0)
            firstErr = err;
        if (err == ETIMEDOUT)
            break;
    }
    if (fd < 0) {
        reason = ConnectReason(target, firstErr, connectMs);
        return firstErr;
    }
    return 0;
}

TNetworkConnection::TNetworkConnection(int fd, TNetworkTarget target) : fd_(fd), target_(std::move(target)) {}

TNetworkConnection::~TNetworkConnection()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int TNetworkConnection::Failed(int err, const std::string& what) { return Fail(err, target_.Text() + " " + what); }

int TNetworkConnection::Fail(int err, std::string reason)
{
    reason_ = std::move(reason);
    return err;
}

int TNetworkConnection::Lost(int err)
{
    if (!dead_)
        dead_ = err;
    reason_ = "The connection to " + target_.Text() + " was lost.";
    return dead_;
}

int TNetworkConnection::Receive(int waitMs, const std::function<void(std::string_view)>& take)
{
    if (dead_)
        return dead_;
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, waitMs);
    if (r < 0)
        return errno == EINTR ? 0 : Lost(errno);
    if (r == 0)
        return 0;
    if (p.revents & POLLNVAL)
        return Lost(EBADF);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            // Acknowledge at once: a server that holds back its next answer
            // until the last one is acknowledged (Nagle) would otherwise wait
            // for our delayed acknowledgement, some 40 ms each time. The
            // kernel drops this mode again by itself, so it is set anew.
            SetOption(fd_, IPPROTO_TCP, TCP_QUICKACK, 1);
            take(std::string_view(buffer, static_cast<std::size_t>(n)));
            continue;
        }
        if (n == 0)
            return Lost(ECONNRESET);  // the server closed the connection
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return Lost(errno);
    }
}

int TNetworkConnection::Flush(Clock::time_point deadline)
{
    if (dead_)
        return dead_;
    while (!tx_.empty()) {
        const ssize_t w = ::send(fd_, tx_.data(), tx_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            tx_.erase(0, static_cast<std::size_t>(w));
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return Lost(errno);
        const int err = SerialOs::WaitWritable(fd_, deadline);
        if (err == ETIMEDOUT)
            return 0;  // out of time: the rest waits in the queue
        if (err)
            return Lost(err == EPIPE ? ECONNRESET : err);
    }
    return 0;
}

int TNetworkConnection::Unacknowledged(std::size_t& bytes)
{
    int unsent = 0;
    if (::ioctl(fd_, SIOCOUTQ, &unsent) != 0)
        return Lost(errno);
    bytes = unsent > 0 ? static_cast<std::size_t>(unsent) : 0;
    return 0;
}

int TNetworkConnection::Close()
{
    // What is still queued gets a short chance to leave.
    if (!dead_ && !tx_.empty())
        Flush(Clock::now() + std::chrono::milliseconds(200));
    const int err = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    return err;
}
