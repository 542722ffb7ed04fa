#pragma once
// How one unit's read-out ended, as the machine-readable outputs and the
// summary report it: for a single read-out and for each unit of an inventory.

#include <chrono>
#include <string>

#include "unit/UnitData.h"
#include "unit/UnitError.h"

// Why a read-out failed, finer than the system's messages: what an operator
// sorts failures by, and what decides whether another try may help.
enum class TFailureKind {
    None,
    PortBusy,     // another program holds the port
    PortMissing,  // no such port or device
    Permission,   // the port is not ours to open
    Refused,      // the serial server turned the connection away
    Unreachable,  // the serial server cannot be reached or did not answer
    Lost,         // the serial server dropped the connection while the port was opened
    CannotOpen,   // any other failed open
    NoAnswer,     // the port opened, the unit did not answer the check
    UploadError,  // the unit answered, then an exchange or a reply failed
    TimeLimit,    // the read-out took longer than allowed
    Interrupted,  // stopped by the operator
    SameName,     // the inventory has another unit of this name
    CannotWrite,  // read, but its file could not be written
};

// "port-busy", "no-answer", ...: the summary's and the JSON's word.
const char* FailureKindName(TFailureKind kind);

// Whether another try may help, by kind: one table for every program that
// tries again (the inventory's --retries, the gateway).
enum class TRetry {
    Never,  // stays until someone acts: a missing port, a refused permission
    Again,  // may pass by itself: a busy port, a server that refused, dropped
            // or did not answer, a unit that did not answer
    Once,   // one more try, and no further: an upload that went wrong
};
TRetry RetryOf(TFailureKind kind);
// RetryOf(kind) == TRetry::Again.
bool MayPass(TFailureKind kind);

// The kind of an error from the link; answered tells whether the unit had
// answered the connection check before it failed.
TFailureKind ClassifyFailure(const TUnitError& error, bool answered);

// The history's verdict on a unit after its read-out was kept, as the
// outputs tell it: the level and what raised it.
struct TKeptHealth {
    std::string Level;   // "pass", "warn", "alarm"; empty: not kept, or not judged
    std::string Rule;    // the first rule at that level ("stop-drift-frw"); empty at pass
    std::string Reason;  // that rule's reason in words
};

struct TReadoutOutcome {
    std::string Name;      // the inventory's name; the port for a single read-out
    std::string Port;      // as given: "COM3", a device path, a network address
    std::string Location;  // the label value when there is no record
    bool Succeeded = false;
    TFailureKind Failure = TFailureKind::None;
    TUnitError Error;  // the system's message and reason when it failed
    int Tries = 0;
    double Seconds = 0;  // from the first try's start to the end
    std::chrono::system_clock::time_point Finished{};
    TUnitData Data;      // meaningful only when the read-out succeeded
    TKeptHealth Health;  // the history's verdict after this read-out
};
