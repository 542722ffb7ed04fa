#include <cstdio>
#include <string>
#include <vector>

#include "common/ProgramInfo.h"
#include "history/Forwarder.h"
#include "readout/InventoryCommand.h"
#include "readout/Options.h"
#include "readout/Readout.h"

int main(int argc, char** argv)
{
    TReadoutOptions options;
    try {
        options = ParseReadoutArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EUsage& e) {
        // One line, and where to read more: the whole usage would bury the reason.
        std::fprintf(stderr, "quadrelix-readout: %s; see \"quadrelix-readout --help\"\n", e.what());
        return exUsage;
    }
    using M = TReadoutOptions::TMode;
    int exit = exOk;
    switch (options.Mode) {
    case M::Help: std::fputs(HelpText().c_str(), stdout); return exOk;
    case M::Version: std::printf("quadrelix-readout %s\n", kQuadrelixVersion); return exOk;
    case M::Inventory: exit = RunInventoryCommand(options.Inventory); break;
    case M::UnitOutcome: exit = RunMachineReadableCommand(options); break;
    default: exit = RunReadout(options); break;
    }
    // What was kept goes on to the plant's server, with one short try.
    const bool kept = options.Mode == M::ReadOut || options.Mode == M::FromFile || options.Mode == M::Inventory ||
                      options.Mode == M::UnitOutcome;
    if (kept && !options.NoHistory && !options.Inventory.NoHistory)
        ForwardOnce(DefaultHistoryPath(), DatabaseSetting(options.Database), "quadrelix-readout");
    return exit;
}
