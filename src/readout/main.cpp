#include <cstdio>
#include <string>
#include <vector>

#include "common/ProgramInfo.h"
#include "readout/InventoryCommand.h"
#include "readout/Options.h"
#include "readout/Readout.h"

int main(int argc, char** argv)
{
    TReadoutOptions options;
    try {
        options = ParseReadoutArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EUsage& e) {
        std::fprintf(stderr, "quadrelix-readout: %s\n%s", e.what(), UsageText());
        return exUsage;
    }
    using M = TReadoutOptions::TMode;
    switch (options.Mode) {
    case M::Help: std::fputs(HelpText().c_str(), stdout); return exOk;
    case M::Version: std::printf("quadrelix-readout %s\n", kQuadrelixVersion); return exOk;
    case M::Inventory: return RunInventoryCommand(options.Inventory);
    case M::UnitOutcome: return RunMachineReadableCommand(options);
    default: return RunReadout(options);
    }
}
