/*
 * Runs ScanLocked under one mutex from two places: a background thread about every 500 ms, and the
 * server's worker pool each time a job is queued. A scan lists the process's sockets through
 * /proc/self/fd, keeps those accepted on the watched port keyed by inode, carries each one's
 * first-seen time and refusal over from the last scan, and then refuses the newest over the limit,
 * those with too many bytes before a request and those past their deadline.
 */
#include "web/ConnectionGuard.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

int PortOf(const sockaddr_storage& a)
{
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return -1;
}

// The body is the status text and a newline, hence its size plus one. MSG_DONTWAIT and
// MSG_NOSIGNAL keep a full or closed socket from blocking the scan or raising SIGPIPE.
void Answer(int fd, const char* status)
{
    const std::string text = std::string("HTTP/1.1 ") + status +
                             "\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n"
                             "Connection: close\r\nContent-Length: " +
                             std::to_string(std::string(status).size() + 1) + "\r\n\r\n" + status + "\n";
    [[maybe_unused]] const auto sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The same worker pool as the library's, telling the guard of every new job
// (each job is one accepted connection).
class TGuardedPool : public httplib::ThreadPool {
public:
    TGuardedPool(std::size_t n, TConnectionGuard& guard) : ThreadPool(n), guard_(guard) {}
    void enqueue(std::function<void()> fn) override
    {
        guard_.Scan();
        ThreadPool::enqueue(std::move(fn));
    }

private:
    TConnectionGuard& guard_;
};

}  // namespace

// thread_ is declared last, so it starts Loop only after the other members exist.
TConnectionGuard::TConnectionGuard(int maxConnections, std::chrono::seconds deadline, std::uint64_t maxHead)
    : max_(maxConnections), maxHead_(maxHead), deadline_(deadline), thread_([this] { Loop(); })
{}

TConnectionGuard::~TConnectionGuard()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void TConnectionGuard::Watch(int port)
{
    std::lock_guard lock(mutex_);
    port_ = port;
}

void TConnectionGuard::Arrived(int peerPort)
{
    std::lock_guard lock(mutex_);
    arrived_.insert(peerPort);
}

void TConnectionGuard::Exempt(int peerPort, bool exempt)
{
    std::lock_guard lock(mutex_);
    if (exempt)
        exempt_.insert(peerPort);
    else
        exempt_.erase(peerPort);
}

void TConnectionGuard::Scan()
{
    std::lock_guard lock(mutex_);
    ScanLocked();
}

httplib::TaskQueue* TConnectionGuard::NewQueue(std::size_t threads) { return new TGuardedPool(threads, *this); }

void TConnectionGuard::Loop()
{
    std::unique_lock lock(mutex_);
    while (!stop_) {
        wake_.wait_for(lock, std::chrono::milliseconds(500));
        if (!stop_)
            ScanLocked();
    }
}

std::map<unsigned long, TConnectionGuard::TConn> TConnectionGuard::Accepted()
{
    const auto now = std::chrono::steady_clock::now();
    std::map<unsigned long, TConn> seen;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return conns_;
    while (const dirent* e = ::readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        struct stat st {};
        // Skips "." and "..", the directory's own descriptor and whatever is not a socket.
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || fd == ::dirfd(dir) || ::fstat(fd, &st) != 0 ||
            !S_ISSOCK(st.st_mode))
            continue;
        int listening = 0;
        socklen_t len = sizeof listening;
        sockaddr_storage local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        // Keeps only accepted sockets: listening ones, those on another local port and those with
        // no peer are left out.
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || listening ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0 || PortOf(local) != port_ ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0)
            continue;
        const auto known = conns_.find(st.st_ino);
        // A known socket keeps its Since and Refused; a new one starts its clock now. Fd is taken
        // afresh, as the inode names the connection.
        TConn c = known != conns_.end() ? known->second : TConn{fd, PortOf(peer), now, false};
        c.Fd = fd;
        seen[st.st_ino] = c;
    }
    ::closedir(dir);
    return seen;
}

void TConnectionGuard::ScanLocked()
{
    if (port_ < 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    std::map<unsigned long, TConn> seen = Accepted();
    // The newest over the limit are turned away; the ones past their deadline are ended.
    std::vector<std::pair<std::chrono::steady_clock::time_point, unsigned long>> byAge;
    for (const auto& [ino, c] : seen)
        if (!c.Refused)
            byAge.emplace_back(c.Since, ino);
    std::sort(byAge.begin(), byAge.end());
    // byAge runs oldest first, so with max_ 4 and six open connections, indexes 4 and 5, the two
    // newest, get 503.
    for (std::size_t i = static_cast<std::size_t>(max_); i < byAge.size(); ++i) {
        TConn& c = seen[byAge[i].second];
        Answer(c.Fd, "503 Service Unavailable");
        ::shutdown(c.Fd, SHUT_RDWR);
        c.Refused = true;
    }
    for (auto& [ino, c] : seen) {
        // ReceivedBytes says 0 when it cannot tell, so such a socket never meets this test.
        if (!c.Refused && !arrived_.count(c.PeerPort) && ReceivedBytes(c.Fd) > maxHead_) {
            Answer(c.Fd, "431 Request Header Fields Too Large");
            ::shutdown(c.Fd, SHUT_RDWR);
            c.Refused = true;
            continue;
        }
        // A connection that sent a request may take longer for its answers.
        const auto limit = arrived_.count(c.PeerPort) ? deadline_ * 6 : deadline_;
        if (c.Refused || exempt_.count(c.PeerPort) || now - c.Since < limit)
            continue;
        // Once a request has arrived, no 408 is written into its answer; the connection is only
        // shut down.
        if (!arrived_.count(c.PeerPort))
            Answer(c.Fd, "408 Request Timeout");
        ::shutdown(c.Fd, SHUT_RDWR);
        c.Refused = true;
    }
    // Peers that are gone are forgotten, so a later connection from the same port starts afresh.
    std::set<int> live;
    for (const auto& [ino, c] : seen)
        live.insert(c.PeerPort);
    std::erase_if(arrived_, [&](int p) { return !live.count(p); });
    std::erase_if(exempt_, [&](int p) { return !live.count(p); });
    // Refused entries stay while their socket is open, so they neither count toward the limit nor
    // get answered again.
    conns_ = std::move(seen);
}
