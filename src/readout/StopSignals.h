#pragma once
// SIGINT and SIGTERM stop the link to the unit at its next step (its waits
// end early); a second signal ends the program at once, as it would without
// this. No Qt here.

class TUnitLink;

class TStopSignals {
public:
    explicit TStopSignals(TUnitLink& link);
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // A signal has come.
    static bool Stopped();
};
