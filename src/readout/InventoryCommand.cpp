#include "readout/InventoryCommand.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>

#include "common/WholeFile.h"
#include "history/Keeper.h"
#include "fleet/InventoryRun.h"
#include "fleet/LinkSession.h"
#include "fleet/Summary.h"
#include "publish/UnitJson.h"
#include "publish/UnitMetrics.h"
#include "unit/SystemTexts.h"
#include "readout/Messages.h"
#include "readout/Options.h"
#include "readout/Outputs.h"
#include "readout/Readout.h"
#include "print/GeneralNumberText.h"

namespace {

// One report at a time: Qt's font handling is not made for many threads
// drawing at once, and a report takes a fraction of a read-out's time.
std::mutex gDrawing;

}  // namespace

int RunInventoryCommand(const TInventoryRunOptions& options)
{
    // The user's locale, as the single read-out takes it: dates and the
    // decimal separator of the files.
    std::setlocale(LC_ALL, "");
    std::signal(SIGPIPE, SIG_IGN);
    if (options.Pdf)
        NeedGuiApplication();

    const auto map = std::make_shared<const TPortMap>(PortRoots());
    TInventoryRunTools tools;
    tools.Session = LinkSession(map, DecimalSeparator());
    tools.DataFile = [](const TUnitData& data) { return DataFileOf(data); };
    tools.Report = [](const TUnitData& data, const std::string& path) {
        std::lock_guard lock(gDrawing);
        WriteReportPdf(data, path);
    };
    if (!options.NoHistory) {
        // As the single read-out keeps its own; one writer at a time from
        // this process, the history's busy timeout waits for other programs.
        static std::mutex keeping;
        tools.Keep = [](const TReadoutOutcome& outcome, const std::string& bytes) {
            std::lock_guard lock(keeping);
            // Under the inventory's name: two units at one location stay two.
            TNewReadout readout = UploadedReadout(
                outcome.Data, bytes,
                std::chrono::duration_cast<std::chrono::seconds>(outcome.Finished.time_since_epoch()).count());
            readout.UnitName = outcome.Name;
            readout.Port = outcome.Port;
            return RecordReadout(TReadoutOptions{}, readout);
        };
    }
    tools.Map = *map;
    return RunInventory(options, tools, stdout, stderr);
}

namespace {

std::string FileNameOf(const std::string& port)
{
    std::string name = port;
    for (char& ch : name) {
        const bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                          ch == '.' || ch == '-' || ch == '_';
        if (!keep)
            ch = '_';
    }
    if (name.front() == '.' || name.front() == '-')
        name.front() = '_';
    return name;
}

}  // namespace

int RunMachineReadableCommand(const TReadoutOptions& command)
{
    std::signal(SIGPIPE, SIG_IGN);
    const auto map = std::make_shared<const TPortMap>(PortRoots());
    // As the single read-out heads its record.
    TInventoryUnit unit{FileNameOf(command.Port),
                        command.Port,
                        command.Location.value_or("-.-"),
                        command.Description.value_or("-.-"),
                        1,
                        0};
    TFleetOptions options;
    options.Retries = 0;  // as the single read-out: one try
    options.TimeLimit = std::chrono::hours(1);
    TFleet fleet({unit}, {"unit"}, options, LinkSession(map, DecimalSeparator()));
    std::vector<TReadoutOutcome> outcomes;
    bool interrupted = false;
    {
        TStopSignals stopSignals([&] { fleet.Stop(); });
        outcomes = fleet.Run(nullptr);
        interrupted = stopSignals.Stopped();
    }
    TReadoutOutcome& outcome = outcomes.front();
    // Kept as every other read-out is, unless --no-history.
    if (outcome.Succeeded && !interrupted) {
        TNewReadout readout = UploadedReadout(outcome.Data, DataFileOf(outcome.Data), std::int64_t(std::time(nullptr)));
        readout.Port = outcome.Port;
        outcome.Health = RecordReadout(command, readout);
    }
    int code = outcome.Succeeded ? exOk : ExitCodeOf(outcome.Error.Kind);
    if (!command.TextfileDir.empty() && !interrupted) {
        try {
            WriteUnitMetrics(command.TextfileDir + "/" + unit.Name + ".prom", outcome);
        } catch (const EWholeFile& e) {
            PrintError(SystemText::CannotWriteFile, e.what());
            if (code == exOk)
                code = ExitCodeOf(TUnitErrorKind::CannotWriteFile);
        }
    }
    if (command.Json) {
        const std::string json = OutcomeJson(outcome);
        std::fwrite(json.data(), 1, json.size(), stdout);
        std::fflush(stdout);
    }
    if (!outcome.Succeeded && !command.Quiet)
        PrintError(FailureText(outcome));
    return interrupted ? kExitInterrupted : code;
}
