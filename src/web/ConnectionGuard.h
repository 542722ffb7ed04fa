#pragma once
// Limits the HTTP library lacks: how many connections at once and how long a
// connection may take to send its request. cpp-httplib 0.11 waits for each
// piece of a request no longer than its read timeout, but a client that sends
// one byte a second never reaches it and would hold a worker for ever. The
// guard looks at the process's accepted sockets on the server's port: one
// over the limit is answered 503 and closed, one older than the deadline is
// answered 408 (if it never completed a request) and shut down. Streams of
// live updates are exempt once their request has arrived. The library reads
// any number of header lines, too: a connection that received more than
// maxHead bytes before its request was complete is answered 431 and shut down.

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <httplib.h>

// Bytes the kernel received on a TCP socket; 0 when it cannot say.
std::uint64_t ReceivedBytes(int fd);

class TConnectionGuard {
public:
    TConnectionGuard(int maxConnections, std::chrono::seconds deadline, std::uint64_t maxHead);
    ~TConnectionGuard();
    TConnectionGuard(const TConnectionGuard&) = delete;
    TConnectionGuard& operator=(const TConnectionGuard&) = delete;

    // The port the server listens on; before it, the guard does nothing.
    void Watch(int port);
    // A request from this peer port arrived whole.
    void Arrived(int peerPort);
    // This peer port holds a stream of live updates: no deadline for it.
    void Exempt(int peerPort, bool exempt);
    // Looks for new connections at once (the server calls it from its queue).
    void Scan();

    // A pool of workers for the server that lets the guard see each new connection.
    httplib::TaskQueue* NewQueue(std::size_t threads);

private:
    struct TConn {
        int Fd = -1;
        int PeerPort = -1;
        std::chrono::steady_clock::time_point Since;
        bool Refused = false;
    };
    void Loop();
    // The accepted connections on the port now, by socket inode, with what is known of each.
    std::map<unsigned long, TConn> Accepted();
    void ScanLocked();

    const int max_;
    const std::uint64_t maxHead_;
    const std::chrono::seconds deadline_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    int port_ = -1;
    std::map<unsigned long, TConn> conns_;  // by socket inode
    std::set<int> arrived_, exempt_;
    std::thread thread_;
};
