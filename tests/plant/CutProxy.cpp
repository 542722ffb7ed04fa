/*
 * Relays TCP connections on the loopback interface between clients and a server at serverPort, and
 * can stall them on demand. The constructor listens on a port of the kernel's choosing and starts
 * one thread that runs Run. Run polls every 20 ms, pairs each new client with its own connection
 * to the server, and copies bytes both ways. While cut_ is set, the pairs are not read. The
 * destructor sets stop_, joins the thread and only then closes every socket.
 */
#include "CutProxy.h"

#include <netinet/in.h>
#include <poll.h>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

sockaddr_in Loopback(int port)
{
    // Port 0 lets the kernel pick a free port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

}  // namespace

TCutProxy::TCutProxy(int serverPort) : serverPort_(serverPort)
{
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof(a);
    // getsockname reads back the port the kernel picked, which becomes port_.
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("the proxy cannot listen");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
}

TCutProxy::~TCutProxy()
{
    // The loop sees stop_ within one 20 ms poll. pairs_ is only touched after the join.
    stop_ = true;
    thread_.join();
    for (const TPair& p : pairs_) {
        ::close(p.Client);
        ::close(p.Server);
    }
    ::close(listen_);
}

void TCutProxy::Accept()
{
    TPair p;
    p.Client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    p.Server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = Loopback(serverPort_);
    // If the client or the server side fails, both sockets are closed and the client is dropped.
    if (p.Client < 0 || ::connect(p.Server, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(p.Client);
        ::close(p.Server);
        return;
    }
    pairs_.push_back(p);
}

bool TCutProxy::Pass(int from, int to)
{
    char buf[65536];
    const ssize_t n = ::read(from, buf, sizeof(buf));
    // A closed peer (0) or an error ends the pair.
    if (n <= 0)
        return false;
    // Writes can be partial, so the loop keeps going until all n bytes have gone.
    for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(to, buf + done, static_cast<std::size_t>(n - done));
        if (w <= 0)
            return false;
        done += w;
    }
    return true;
}

void TCutProxy::Run()
{
    while (!stop_) {
        // During the cut, the connections' sockets are not looked at: what
        // either side sends stays in the buffers, unanswered.
        const bool cut = cut_;
        std::vector<pollfd> fds = {{listen_, POLLIN, 0}};
        if (!cut)
            for (const TPair& p : pairs_) {
                fds.push_back({p.Client, POLLIN, 0});
                fds.push_back({p.Server, POLLIN, 0});
            }
        if (::poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        if (fds[0].revents & POLLIN)
            Accept();
        if (cut)
            continue;
        std::vector<TPair> open;
        // Only the pairs that were polled: with three pairs there are 7 fds and (7 - 1) / 2 = 3.
        for (std::size_t i = 0; i < (fds.size() - 1) / 2; ++i) {
            const TPair p = pairs_[i];
            const short c = fds[1 + 2 * i].revents, s = fds[2 + 2 * i].revents;
            // Either direction failing closes both sides of the pair.
            const bool ok = (!c || Pass(p.Client, p.Server)) && (!s || Pass(p.Server, p.Client));
            if (ok) {
                open.push_back(p);
            } else {
                ::close(p.Client);
                ::close(p.Server);
            }
        }
        // Connections taken above are not in fds yet.
        open.insert(open.end(), pairs_.begin() + static_cast<long>((fds.size() - 1) / 2), pairs_.end());
        pairs_ = std::move(open);
    }
}
