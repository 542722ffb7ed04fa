#include "common/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// The handler may only touch lock-free atomics and call what is safe in a
// handler: write and _exit. The pipe is made once and never closed, so a
// handler still running on another thread while a run ends never writes
// into a descriptor that has become something else.
std::atomic<int> gSignals{0};
std::atomic<int> gWriteFd{-1};
std::atomic<bool> gInstalled{false};
int gReadFd = -1;

constexpr char kStop = 1;
constexpr char kEnd = 0;

static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int)
{
    if (gSignals.fetch_add(1) > 0)
        ::_exit(kExitStopped);  // the second: the operator will not wait
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(gWriteFd.load(), &kStop, 1);
    errno = saved;
}

void MakePipeOnce()
{
    if (gReadFd >= 0)
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    gReadFd = fds[0];
    gWriteFd = fds[1];
}

// Reads what is in the pipe; false once the end was asked for.
bool Drain(bool& stop)
{
    char byte;
    while (::read(gReadFd, &byte, 1) == 1) {
        if (byte == kEnd)
            return false;
        stop = true;
    }
    return true;
}

}  // namespace

TStopSignals::TStopSignals(std::function<void()> onStop)
{
    if (gInstalled.exchange(true))
        throw std::logic_error("the stop signals are taken already");
    try {
        MakePipeOnce();
    } catch (...) {
        gInstalled = false;
        throw;
    }
    bool stale = false;
    Drain(stale);  // a signal after the last run ended is not this run's
    gSignals = 0;
    thread_ = std::thread([onStop = std::move(onStop)] {
        bool called = false;
        for (;;) {
            pollfd p{gReadFd, POLLIN, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR)
                return;
            bool stop = false;
            const bool more = Drain(stop);
            if (stop && !called && onStop) {
                called = true;
                onStop();
            }
            if (!more)
                return;
        }
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    // Interrupted system calls are restarted: the serial layer counts its
    // own time, and the runs look at the stop themselves.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &oldInt_);
    ::sigaction(SIGTERM, &action, &oldTerm_);
}

TStopSignals::~TStopSignals()
{
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    [[maybe_unused]] const ssize_t n = ::write(gWriteFd.load(), &kEnd, 1);
    thread_.join();
    gInstalled = false;
}

bool TStopSignals::Stopped() const { return gSignals.load() > 0; }
