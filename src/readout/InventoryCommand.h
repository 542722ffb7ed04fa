#pragma once
// quadrelix-readout --inventory: many units at once, each over the core's
// link in a thread of its own; no window is made.

#include "readout/Options.h"

// The inventory run the options ask for; answers the exit code.
int RunInventoryCommand(const TInventoryRunOptions& options);

// One unit, --port PORT (COMn, a device path or a network address), with
// --format json (the outcome on standard output) and/or --textfile DIR
// (DIR/NAME.prom, NAME being the port with every character that cannot be in
// a file name as "_"); --location, --description and --quiet as for the
// single read-out; kept in the history unless --no-history. Answers the
// single read-out's exit codes.
int RunMachineReadableCommand(const TReadoutOptions& options);
