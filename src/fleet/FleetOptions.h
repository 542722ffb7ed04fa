#pragma once
// The command line of quadrelix-readout --inventory, parsed and checked
// before any port or file is touched.

#include <stdexcept>
#include <string>
#include <vector>

#include "fleet/InventoryRun.h"

// A command line that cannot be taken; the text says what is wrong.
class EFleetUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether the arguments ask for an inventory run.
bool IsInventoryRun(const std::vector<std::string>& args);

// The arguments without the program name. Throws EFleetUsage.
TInventoryRunOptions ParseFleetArguments(const std::vector<std::string>& args);

// The options' lines for --help.
const char* FleetHelpText();
