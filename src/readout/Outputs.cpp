/*
 * Turns a record into the command-line program's files and reads a saved data file back into one.
 * WriteOutputs sends the data file's bytes to standard output when neither --output nor --pdf is
 * given; otherwise it prints the PDF to a staged path, writes the data file whole, and only then
 * commits the PDF. ReadFromFile maps open and parse failures to unit errors that carry the path.
 * RecordReadout hands a read-out to the history keeper and turns the kept health report into a
 * level, rule and reason. Before drawing, the report path makes sure a QGuiApplication exists.
 */
#include "readout/Outputs.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPdfWriter>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>

#include "common/WholeFile.h"
#include "history/Keeper.h"
#include "print/DataFileIo.h"
#include "print/DateTimeText.h"
#include "print/GeneralNumberText.h"
#include "print/PaintCanvas.h"
#include "readout/Messages.h"
#include "print/ReportPages.h"
#include "unit/DataFile.h"
#include "unit/ReportLayout.h"
#include "unit/SystemTexts.h"

namespace {

QString LocalPath(const std::string& path) { return QString::fromLocal8Bit(path.c_str()); }

// Every write failure goes through here, so it prints the same system text with the detail beneath
// and gives the same exit code.
int CannotWrite(const std::string& detail)
{
    PrintError(SystemText::CannotWriteFile, detail);
    return ExitCodeOf(TUnitErrorKind::CannotWriteFile);
}

int WriteStandardOutput(const std::string& bytes)
{
    // With SIGPIPE ignored in RunReadout, a reader that has gone away shows up as a short write or
    // a failed flush. Both are checked, because buffered bytes can fail only when flushed.
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    if (written != bytes.size() || std::fflush(stdout) != 0)
        return CannotWrite(std::string("standard output: ") + std::strerror(errno));
    return 0;
}

// The three pages into a PDF file; false after printing why not.
bool PrintPdf(const TUnitData& data, const std::string& file)
{
    // Any std::exception from the printer becomes a printed message and false. WriteOutputs then
    // answers 1 before any data file is written.
    try {
        WriteReportPdf(data, file);
        return true;
    } catch (const std::exception& e) {
        PrintError(e.what());
    }
    return false;
}

// The level and, past pass, the finding that raised it.
TKeptHealth TellHealth(const THealthReport& report)
{
    // At a level with no raising finding this is null, so the rule and the reason stay empty
    // strings.
    const THealthFinding* raised = RaisingFinding(report);
    return {LevelName(report.Level), raised ? raised->Rule : "", raised ? raised->Reason : ""};
}

}  // namespace

int WriteOutputs(const TReadoutOptions& options, const TUnitData& data, const std::string& bytes)
{
    if (options.ToStandardOutput())
        return WriteStandardOutput(bytes);
    try {
        // The report is printed beside its place and put there last: a failed
        // print or a place that cannot be written replaces neither file.
        std::optional<TStagedFile> pdf;
        if (!options.Pdf.empty()) {
            // The staged file holds the final name, and the report is printed to its temporary
            // path.
            pdf.emplace(options.Pdf);
            if (!PrintPdf(data, pdf->TempPath()))
                return 1;
        }
        // WriteFileWhole throws EWholeFile on failure, so control jumps past the commit and the
        // staged PDF is never put in place.
        if (!options.Output.empty())
            WriteFileWhole(options.Output, bytes);
        if (pdf)
            pdf->Commit();
    } catch (const EWholeFile& e) {
        // Only EWholeFile is caught here; any other exception reaches RunReadout, which prints it
        // and answers exFailure.
        return CannotWrite(e.what());
    }
    return 0;
}

TLinkResult ReadFromFile(const std::string& path, TUnitData& data, std::string* bytes, std::int64_t* mtime)
{
    QByteArray content;
    std::string why;
    // Any outcome other than CannotOpen and Ok falls through to ReadFileError, carrying whatever
    // reason ReadWholeFile gave.
    const TReadOutcome outcome = ReadWholeFile(LocalPath(path), content, &why);
    if (outcome == TReadOutcome::CannotOpen)
        return TUnitError{TUnitErrorKind::CannotOpenFile, 0, path + ": " + why};
    try {
        if (outcome == TReadOutcome::Ok) {
            // ReadDataFile throws EDataFileRead on bad content, so bytes and mtime are filled in
            // only after a successful parse.
            ReadDataFile(std::string_view(content.constData(), std::size_t(content.size())), data);
            if (bytes)
                *bytes = content.toStdString();
            if (mtime)
                *mtime = QFileInfo(LocalPath(path)).lastModified().toSecsSinceEpoch();
            return std::nullopt;
        }
    } catch (const EDataFileRead& e) {
        why = e.what();
    }
    // The reason is "path: why", or the bare path when no reason was given.
    return TUnitError{TUnitErrorKind::ReadFileError, 0, path + (why.empty() ? "" : ": " + why)};
}

TKeptHealth RecordReadout(const TReadoutOptions& options, TNewReadout readout)
{
    if (options.NoHistory)
        return {};
    if (!options.UnitName.empty())
        readout.UnitName = options.UnitName;
    // The result is empty when the history could not take the read-out, and a kept read-out may
    // carry no health report; either way an empty TKeptHealth comes back.
    const auto kept = KeepReadoutOrSay(DefaultHistoryPath(), readout, "quadrelix-readout");
    return kept && kept->Health ? TellHealth(*kept->Health) : TKeptHealth{};
}

// The printer canvas needs a GUI application; only a report makes one, and
// only on the offscreen platform unless the caller chose another.
void NeedGuiApplication()
{
    // Any existing application instance is reused, so a caller that already made one keeps it.
    if (QCoreApplication::instance())
        return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt needs argc and argv to stay valid for the application's whole life. They are static, as
    // is the application, which is built once and lives until the program exits.
    static int argc = 1;
    static char name[] = "quadrelix-readout";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

void WriteReportPdf(const TUnitData& data, const std::string& path)
{
    NeedGuiApplication();
    PrintReportPdf(data, QString::fromStdString(path));
}
