#pragma once
// quadrelix-readout --inventory: the whole run of many units, from the
// inventory file to the files, the summary, the JSON and the exit code.
// What reads one unit and what draws a report are given, so this part needs
// neither a port nor Qt.

#include <cstdio>
#include <functional>
#include <string>

#include "common/StopSignals.h"
#include "fleet/Fleet.h"
#include "serial/PortMap.h"

struct TInventoryRunOptions {
    std::string Inventory;  // the file
    std::string OutputDir;  // NAME.csv, NAME.pdf, summary.csv; empty: none
    bool Pdf = false;
    std::string TextfileDir;  // NAME.prom; empty: none
    bool Json = false;        // the outcomes on standard output
    bool Quiet = false;       // no progress lines
    bool NoHistory = false;   // keep the read-outs out of the history
    TFleetOptions Fleet;
};

struct TInventoryRunTools {
    TSession Session;
    // The data file of a record.
    std::function<std::string(const TUnitData&)> DataFile;
    // Draws the record's report into the file at path; throws on failure.
    std::function<void(const TUnitData&, const std::string& path)> Report;
    // Keeps a unit's read-out, as the bytes of its data file, in the history
    // under the unit's name and answers the unit's health verdict after it;
    // empty when it was not kept. Called from the sessions' threads. Unset: no
    // history.
    std::function<TKeptHealth(const TReadoutOutcome&, const std::string& bytes)> Keep;
    TPortMap Map;
};

// The exit codes besides the single read-out's.
inline constexpr int kExitSomeFailed = 10;
inline constexpr int kExitInterrupted = kExitStopped;

// Runs the inventory: answers 0 when every unit succeeded, kExitSomeFailed
// when any failed, kExitInterrupted after the operator's stop, 2 for an
// inventory or options that cannot be taken, 7 when the summary cannot be
// written. SIGINT and SIGTERM stop every session; a second one ends the
// program at once. Progress goes to err, the JSON to out.
int RunInventory(const TInventoryRunOptions& options, const TInventoryRunTools& tools, std::FILE* out, std::FILE* err);
