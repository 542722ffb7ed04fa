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
