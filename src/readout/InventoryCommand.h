#pragma once
// quadrelix-readout --inventory: many units at once, each over the core's
// link in a thread of its own; no window is made.

#include <string>
#include <vector>

// The arguments without the program name; answers the exit code.
int RunInventoryCommand(const char* program, const std::vector<std::string>& args);
