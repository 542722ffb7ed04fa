#include "readout/StopSignals.h"

#include <atomic>
#include <csignal>

#include "unit/UnitLink.h"

namespace {

std::atomic<TUnitLink*> stoppedLink{nullptr};
volatile std::sig_atomic_t stopped = 0;

void SetHandler(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls are restarted; the serial layer's poll counts
    // its time itself, and the link's waits look at the stop themselves.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void OnSignal(int)
{
    // Only what is safe in a handler: flags, and the link's lock-free one.
    if (!stopped) {
        stopped = 1;
        if (TUnitLink* link = stoppedLink.load())
            link->RequestStop();
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<TUnitLink*>::is_always_lock_free);

TStopSignals::TStopSignals(TUnitLink& link)
{
    stopped = 0;
    stoppedLink.store(&link);
    SetHandler(&OnSignal);
}

TStopSignals::~TStopSignals()
{
    SetHandler(SIG_DFL);
    stoppedLink.store(nullptr);
}

bool TStopSignals::Stopped() { return stopped != 0; }
