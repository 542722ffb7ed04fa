#include "readout/Outputs.h"

#include <QByteArray>
#include <QDateTime>
#include <QGuiApplication>
#include <QPrinter>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>

#include "files/DataFileExport.h"
#include "files/DataFileIo.h"
#include "history/Health.h"
#include "history/HistoryStore.h"
#include "platform/GeneralNumberText.h"
#include "platform/ReportCanvasPrinter.h"
#include "readout/Messages.h"
#include "report/ReportPages.h"
#include "unit/DataFile.h"
#include "unit/ReportLayout.h"
#include "unit/SystemTexts.h"

namespace {

QString LocalPath(const std::string& path) { return QString::fromLocal8Bit(path.c_str()); }

int CannotWrite(const std::string& detail)
{
    PrintError(SystemText::CannotWriteFile, detail);
    return ExitCodeOf(TUnitErrorKind::CannotWriteFile);
}

int WriteStandardOutput(const std::string& bytes)
{
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    if (written != bytes.size() || std::fflush(stdout) != 0)
        return CannotWrite(std::string("standard output: ") + std::strerror(errno));
    return 0;
}

// The three pages into a PDF file; false after printing why not.
bool PrintPdf(const TUnitData& data, const QString& file)
{
    try {
        WriteReportPdf(data, file.toStdString());
        return true;
    } catch (const std::exception& e) {
        PrintError(e.what());
    }
    return false;
}

// The report into a file of its own first, so that it can be put in place last.
int MakePdf(const TUnitData& data, QByteArray& pdf)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        PrintError("Cannot print the report: no temporary directory.", dir.errorString().toStdString());
        return 1;
    }
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    if (!PrintPdf(data, file))
        return 1;
    if (ReadWholeFile(file, pdf) != TReadOutcome::Ok || pdf.isEmpty()) {
        PrintError("Cannot print the report: the PDF was not written.");
        return 1;
    }
    return 0;
}

// The level and, past pass, the first finding at that level: what raised it.
TKeptHealth TellHealth(const THealthReport& report)
{
    TKeptHealth told{LevelName(report.Level), {}, {}};
    if (report.Level == THealthLevel::Pass)
        return told;
    for (const auto& finding : report.Findings) {
        if (finding.Level == report.Level) {
            told.Rule = finding.Rule;
            told.Reason = finding.Reason;
            break;
        }
    }
    return told;
}

}  // namespace

int WriteOutputs(const TReadoutOptions& options, const TUnitData& data, const std::string& bytes)
{
    if (options.ToStandardOutput())
        return WriteStandardOutput(bytes);
    QByteArray pdf;
    if (!options.Pdf.empty())
        if (int code = MakePdf(data, pdf))
            return code;
    if (!options.Output.empty()) {
        if (!WriteFileReplacing(LocalPath(options.Output), QByteArray(bytes.data(), qsizetype(bytes.size()))))
            return CannotWrite(options.Output);
    }
    if (!options.Pdf.empty() && !WriteFileReplacing(LocalPath(options.Pdf), pdf))
        return CannotWrite(options.Pdf);
    return 0;
}

TLinkResult ReadFromFile(const std::string& path, TUnitData& data)
{
    QByteArray bytes;
    const TReadOutcome outcome = ReadWholeFile(LocalPath(path), bytes);
    if (outcome == TReadOutcome::CannotOpen)
        return TUnitError{TUnitErrorKind::CannotOpenFile, 0, path};
    try {
        if (outcome == TReadOutcome::Ok) {
            ReadDataFile(std::string_view(bytes.constData(), std::size_t(bytes.size())), data);
            return std::nullopt;
        }
    } catch (const EDataFileRead&) {}
    return TUnitError{TUnitErrorKind::ReadFileError, 0, path};
}

TKeptHealth RecordReadout(const TReadoutOptions& options, const TUnitData& data, const std::string& bytes)
{
    if (options.NoHistory)
        return {};
    try {
        THistoryStore store(THistoryStore::DefaultPath());
        TNewReadout readout;
        readout.Bytes = bytes;
        readout.Data = data;
        readout.TakenAt = std::int64_t(std::time(nullptr));
        readout.Origin = TTakenAtOrigin::Clock;
        readout.Source = TReadoutSource::Command;
        const TAddResult added = store.Add(readout);
        const auto report = HealthOfKept(store, added.Id);
        return report ? TellHealth(*report) : TKeptHealth{};
    } catch (const std::exception& e) {
        // The history never stands in a read-out's way.
        std::fprintf(stderr, "quadrelix-readout: not kept in the history: %s\n", e.what());
    }
    return {};
}

std::string DataFileOf(const TUnitData& data)
{
    return ComposeDataFile(data, DateTimeText(QDateTime::currentDateTime()).toStdString(), DecimalSeparator());
}

// The printer canvas needs a GUI application; only a report makes one, and
// only on the offscreen platform unless the caller chose another.
void NeedGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "quadrelix-readout";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

void WriteReportPdf(const TUnitData& data, const std::string& path)
{
    NeedGuiApplication();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path));
    TPrinterCanvas canvas(printer);
    try {
        const std::vector<TReportItem> items = LayoutReport(
            data, [] { return ReportDateTimeText(QDateTime::currentDateTime()).toStdString(); }, DecimalSeparator());
        canvas.BeginDoc();
        canvas.SetFontSize(10);
        DrawReportItems(canvas, items);
        canvas.EndDoc();
    } catch (...) {
        canvas.Abort();
        throw;
    }
}
