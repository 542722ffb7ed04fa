#pragma once
// One TCP connection to a serial device server: connecting within a time
// limit, taking in what arrives and sending what is queued, every wait
// bounded. It knows nothing of Telnet. No Qt here.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/NetworkAddress.h"

// "2 s" for whole seconds, else "150 ms".
std::string DurationText(int ms);

// Looks the host up and connects, both within connectMs. Answers the
// connected socket in fd, or the errno value with a reason that names host
// and port.
int ConnectNetwork(const TNetworkTarget& target, int connectMs, int& fd, std::string& reason);

// Only looks the host up, within lookupMs, and connects nowhere: the
// addresses as text, or the errno value with the reason ConnectNetwork
// would give.
int ResolveNetworkHost(const TNetworkTarget& target, int lookupMs, std::vector<std::string>& addresses,
                       std::string& reason);

class TNetworkConnection {
public:
    using Clock = std::chrono::steady_clock;

    TNetworkConnection(int fd, TNetworkTarget target);
    ~TNetworkConnection();
    TNetworkConnection(const TNetworkConnection&) = delete;
    TNetworkConnection& operator=(const TNetworkConnection&) = delete;

    const TNetworkTarget& Target() const { return target_; }
    // The error that ended the connection; 0 while it lives.
    int Dead() const { return dead_; }
    // Why the last failing call failed, for the operator.
    const std::string& Reason() const { return reason_; }
    // Answers err with the reason "HOST:PORT what".
    int Failed(int err, const std::string& what);
    // Answers err with the reason as given.
    int Fail(int err, std::string reason);
    // The connection is gone: every later call answers its first error.
    int Lost(int err);

    // Waits up to waitMs (-1: without limit) for input, then hands all that
    // has arrived to take, as it comes off the socket.
    int Receive(int waitMs, const std::function<void(std::string_view)>& take);
    // Wire bytes to send with the next Flush.
    void Queue(std::string_view wire) { tx_ += wire; }
    std::size_t Queued() const { return tx_.size(); }
    // Sends the queue until it is empty or the deadline passes; what is left
    // then waits for the next Flush, which is no error.
    int Flush(Clock::time_point deadline);
    // Bytes sent that the server has not yet acknowledged.
    int Unacknowledged(std::size_t& bytes);
    // Gives the queue a short chance to leave, then closes.
    int Close();

private:
    int fd_;
    TNetworkTarget target_;
    std::string tx_;  // wire bytes not yet sent
    int dead_ = 0;
    std::string reason_;
};
