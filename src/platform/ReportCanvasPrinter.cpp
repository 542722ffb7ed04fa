/*
 * Prints a report through TPaintCanvas onto a QPrinter. Printing to a file is staged: BeginDoc
 * points the printer at a TStagedFile's temporary path. EndDoc commits that file to the chosen
 * name only after the base ended the document. Every failure path, Abort and the destructor call
 * EndOutputFile, which is idempotent, so the printer gets its chosen name back. The base asks
 * Target, OutputFile, DeviceFailed and CannotStartText for the device's state and its messages.
 */
#include "platform/ReportCanvasPrinter.h"

#include <QFile>
#include <QPrinter>

#include "common/WholeFile.h"

TPrinterCanvas::TPrinterCanvas(QPrinter& printer) : TPaintCanvas(printer), printer_(printer) {}

TPrinterCanvas::~TPrinterCanvas()
{
    // Here, while the printer's own abort can still be reached.
    Abort();
}

QString TPrinterCanvas::Target() const
{
    // While staged, outputFileName holds the temporary path, so the saved chosen name is shown
    // instead.
    const QString file = staged_ ? file_ : printer_.outputFileName();
    if (!file.isEmpty())
        return QStringLiteral("the file \"%1\"").arg(file);
    const QString name = printer_.printerName();
    if (!name.isEmpty())
        return QStringLiteral("the printer \"%1\"").arg(name);
    return QStringLiteral("the printer");
}

// The staged file while a job writes one: only that may be discarded when
// the job fails, never the file it is to replace.
QString TPrinterCanvas::OutputFile() const
{
    return staged_ ? QFile::decodeName(QByteArray::fromStdString(staged_->TempPath())) : printer_.outputFileName();
}

QString TPrinterCanvas::CannotStartText() const
{
    // Neither a file nor a printer name means no device was chosen at all.
    if (printer_.outputFileName().isEmpty() && printer_.printerName().isEmpty())
        return QStringLiteral("Cannot start printing: no printer is selected.");
    return TPaintCanvas::CannotStartText();
}

bool TPrinterCanvas::DeviceFailed() const
{
    const QPrinter::PrinterState state = printer_.printerState();
    return state == QPrinter::Error || state == QPrinter::Aborted;
}

void TPrinterCanvas::AbortDevice() noexcept { printer_.abort(); }

void TPrinterCanvas::StageOutputFile()
{
    const QString file = printer_.outputFileName();
    // Printing to a printer needs no staging: staged_ stays null and every later step skips the
    // file handling.
    if (file.isEmpty())
        return;
    try {
        staged_ = std::make_unique<TStagedFile>(QFile::encodeName(file).toStdString());
    } catch (const EWholeFile& e) {
        // A staging failure becomes a print error. file_ and the printer's name stay untouched,
        // because they are set only after the stage exists.
        throw EPrintError(std::string("Cannot start printing: ") + e.what());
    }
    file_ = file;
    printer_.setOutputFileName(QFile::decodeName(QByteArray::fromStdString(staged_->TempPath())));
}

void TPrinterCanvas::EndOutputFile() noexcept
{
    if (!staged_)
        return;
    // The printer keeps the name the operator chose for the next job.
    printer_.setOutputFileName(file_);
    // The name is restored before the stage is dropped, so the printer never keeps a temporary
    // path.
    staged_.reset();
}

void TPrinterCanvas::BeginDoc()
{
    StageOutputFile();
    try {
        TPaintCanvas::BeginDoc();
    } catch (...) {
        // If the base cannot begin, the stage is undone before the error goes on.
        EndOutputFile();
        throw;
    }
}

void TPrinterCanvas::EndDoc()
{
    try {
        TPaintCanvas::EndDoc();
        // The commit comes only after the base has finished the document, so an unfinished report
        // is never put in place.
        if (staged_)
            staged_->Commit();
    } catch (const EWholeFile& e) {
        EndOutputFile();
        // A write error of the staged file is reported as a print error with its reason.
        throw EPrintError(
            QStringLiteral("Cannot write the report: %1").arg(QString::fromLocal8Bit(e.what())).toStdString());
    } catch (...) {
        EndOutputFile();
        throw;
    }
    EndOutputFile();
}

void TPrinterCanvas::Abort() noexcept
{
    // The device is stopped first, then the stage is dropped and the chosen name comes back.
    TPaintCanvas::Abort();
    EndOutputFile();
}
