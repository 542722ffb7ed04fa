#pragma once
// SIGINT and SIGTERM while a run lasts, for every program without windows:
// the first asks the run to stop, so it ends at its next step and gives every
// port back; a second ends the process at once. Either way the program ends
// with kExitStopped. No Qt here.

#include <atomic>
#include <functional>
#include <thread>

#include <csignal>

// The exit status of a run the operator stopped (128 + SIGINT, as a shell
// reports a program that Ctrl-C ended).
inline constexpr int kExitStopped = 130;

class TStopSignals {
public:
    // onStop runs once, on a thread of its own, so it may take locks (a
    // handler may not). The handlers before come back at the end. One at a
    // time in a process.
    explicit TStopSignals(std::function<void()> onStop);
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // A signal has come (true at once, before onStop has run).
    bool Stopped() const;

private:
    std::thread thread_;
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};
