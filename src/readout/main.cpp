#include <string>
#include <vector>

#include "fleet/FleetOptions.h"
#include "readout/InventoryCommand.h"
#include "readout/Readout.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (IsInventoryRun(args))
        return RunInventoryCommand(args);
    if (IsMachineReadableRun(args))
        return RunMachineReadableCommand(args);
    return RunReadout(argc, argv);
}
