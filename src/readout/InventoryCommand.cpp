#include "readout/InventoryCommand.h"

#include <QDateTime>
#include <QPrinter>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "files/DataFileExport.h"
#include "fleet/FleetOptions.h"
#include "fleet/InventoryRun.h"
#include "fleet/LinkSession.h"
#include "fleet/Summary.h"
#include "publish/UnitJson.h"
#include "publish/UnitMetrics.h"
#include "publish/WholeFile.h"
#include "unit/SystemTexts.h"
#include "platform/Application.h"
#include "platform/GeneralNumberText.h"
#include "platform/ReportCanvasPrinter.h"
#include "readout/Options.h"
#include "readout/Readout.h"
#include "report/ReportPages.h"
#include "unit/DataFile.h"
#include "unit/ReportLayout.h"

namespace {

// The report of a record as a PDF file, as printing it to a file gives it.
void WriteReport(const TUnitData& data, const std::string& path, const std::string& separator)
{
    // One report at a time: Qt's font handling is not made for many threads
    // drawing at once, and a report takes a fraction of a read-out's time.
    static std::mutex drawing;
    std::lock_guard lock(drawing);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path));
    TPrinterCanvas canvas(printer);
    try {
        canvas.BeginDoc();
        canvas.SetFontSize(10);
        const auto pageTime = [] { return ReportDateTimeText(QDateTime::currentDateTime()).toStdString(); };
        DrawReportItems(canvas, LayoutReport(data, pageTime, separator));
        canvas.EndDoc();
    } catch (...) {
        canvas.Abort();
        throw;
    }
}

}  // namespace

int RunInventoryCommand(const char* program, const std::vector<std::string>& args)
{
    TInventoryRunOptions options;
    try {
        options = ParseFleetArguments(args);
    } catch (const EFleetUsage& e) {
        std::fprintf(stderr, "quadrelix-readout: %s\n%s", e.what(), UsageText());
        return exUsage;
    }

    // Qt only for the user's locale (dates and decimal separator, as the
    // single read-out writes them) and for printing reports.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::signal(SIGPIPE, SIG_IGN);
    int qtArgc = 1;
    char* qtArgv[] = {const_cast<char*>(program), nullptr};
    TApplication app(qtArgc, qtArgv);

    const auto map = std::make_shared<const TPortMap>(PortRoots());
    const std::string separator = DecimalSeparator();
    TInventoryRunTools tools;
    tools.Session = LinkSession(map);
    tools.DataFile = [separator](const TUnitData& data) {
        return ComposeDataFile(data, DateTimeText(QDateTime::currentDateTime()).toStdString(), separator);
    };
    tools.Report = [separator](const TUnitData& data, const std::string& path) { WriteReport(data, path, separator); };
    tools.Map = *map;
    return RunInventory(options, tools, stdout, stderr);
}

bool IsMachineReadableRun(const std::vector<std::string>& args)
{
    bool machine = false;
    for (const auto& a : args) {
        if (a == "--inventory")
            return false;
        machine = machine || a == "--format" || a == "--textfile";
    }
    return machine;
}

namespace {

struct TUnitCommand {
    std::string Port;
    std::string Location;
    std::string Description;
    bool Json = false;
    std::string TextfileDir;
    bool Quiet = false;
};

TUnitCommand ParseUnitCommand(const std::vector<std::string>& args)
{
    TUnitCommand c;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw EFleetUsage(a + " needs a value");
            return args[++i];
        };
        if (a == "--port") {
            c.Port = value();
        } else if (a == "--location") {
            c.Location = value();
        } else if (a == "--description") {
            c.Description = value();
        } else if (a == "--format") {
            if (value() != "json")
                throw EFleetUsage("--format takes json, not \"" + args[i] + "\"");
            c.Json = true;
        } else if (a == "--textfile") {
            c.TextfileDir = value();
        } else if (a == "--quiet") {
            c.Quiet = true;
        } else {
            throw EFleetUsage("\"" + a + "\" does not go with --format or --textfile (they take --port, --location, "
                              "--description and --quiet)");
        }
    }
    if (c.Port.empty())
        throw EFleetUsage("--format and --textfile need --port");
    return c;
}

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

int RunMachineReadableCommand(const std::vector<std::string>& args)
{
    TUnitCommand command;
    try {
        command = ParseUnitCommand(args);
    } catch (const EFleetUsage& e) {
        std::fprintf(stderr, "quadrelix-readout: %s\n%s", e.what(), UsageText());
        return exUsage;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const auto map = std::make_shared<const TPortMap>(PortRoots());
    TInventoryUnit unit{FileNameOf(command.Port), command.Port, command.Location, command.Description, 1, 0};
    TFleetOptions options;
    options.Retries = 0;  // as the single read-out: one try
    options.TimeLimit = std::chrono::hours(1);
    TFleet fleet({unit}, {"unit"}, options, LinkSession(map));
    std::vector<TReadoutOutcome> outcomes;
    bool interrupted = false;
    {
        TStopSignalThread stopSignals([&] { fleet.Stop(); });
        outcomes = fleet.Run(nullptr);
        interrupted = stopSignals.Stopped();
    }
    TReadoutOutcome& outcome = outcomes.front();
    int code = outcome.Succeeded ? exOk : ExitCodeOf(outcome.Error.Kind);
    if (!command.TextfileDir.empty() && !interrupted) {
        try {
            WriteFileWhole(command.TextfileDir + "/" + unit.Name + ".prom", UnitMetricsText(outcome));
        } catch (const EWholeFile& e) {
            std::fprintf(stderr, "%s\n%s\n", SystemText::CannotWriteFile, e.what());
            if (code == exOk)
                code = exCannotWrite;
        }
    }
    if (command.Json) {
        const std::string json = OutcomeJson(outcome);
        std::fwrite(json.data(), 1, json.size(), stdout);
        std::fflush(stdout);
    }
    if (!outcome.Succeeded && !command.Quiet)
        std::fprintf(stderr, "%s\n", FailureText(outcome).c_str());
    return interrupted ? kExitInterrupted : code;
}
