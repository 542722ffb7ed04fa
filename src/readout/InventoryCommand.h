#pragma once
// quadrelix-readout --inventory: many units at once, each over the core's
// link in a thread of its own; no window is made.

#include <string>
#include <vector>

// The arguments without the program name; answers the exit code.
int RunInventoryCommand(const std::vector<std::string>& args);

// Whether the arguments ask for one unit's read-out in a machine's form:
// --format json or --textfile without --inventory.
bool IsMachineReadableRun(const std::vector<std::string>& args);

// One unit, --port PORT (COMn, a device path or a network address), with
// --format json (the outcome on standard output) and/or --textfile DIR
// (DIR/NAME.prom, NAME being the port with every character that cannot be in
// a file name as "_"); --location, --description and --quiet as for the
// single read-out. Answers the single read-out's exit codes.
int RunMachineReadableCommand(const std::vector<std::string>& args);
