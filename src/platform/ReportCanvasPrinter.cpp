#include "platform/ReportCanvasPrinter.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPrinter>

#include "common/WholeFile.h"

TPrinterCanvas::TPrinterCanvas(QPrinter& printer) : printer_(printer) {}

TPrinterCanvas::~TPrinterCanvas()
{
    // A job left open by an error that nobody handled must not come out as
    // if it were complete.
    Abort();
}

QString TPrinterCanvas::Target() const
{
    const QString file = staged_ ? file_ : printer_.outputFileName();
    if (!file.isEmpty())
        return QStringLiteral("the file \"%1\"").arg(file);
    const QString name = printer_.printerName();
    if (!name.isEmpty())
        return QStringLiteral("the printer \"%1\"").arg(name);
    return QStringLiteral("the printer");
}

void TPrinterCanvas::FailInJob() const
{
    throw EPrintError(
        QStringLiteral("Printing on %1 failed; the print job was cancelled.").arg(Target()).toStdString());
}

void TPrinterCanvas::CheckPrinter() const
{
    const QPrinter::PrinterState state = printer_.printerState();
    if (state == QPrinter::Error || state == QPrinter::Aborted)
        FailInJob();
}

void TPrinterCanvas::StageOutputFile()
{
    const QString file = printer_.outputFileName();
    if (file.isEmpty())
        return;
    try {
        staged_ = std::make_unique<TStagedFile>(QFile::encodeName(file).toStdString());
    } catch (const EWholeFile& e) {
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
    staged_.reset();
}

void TPrinterCanvas::BeginDoc()
{
    StageOutputFile();
    if (!painter_.begin(&printer_)) {
        QString text = QStringLiteral("Cannot start printing on %1.").arg(Target());
        if (!staged_ && printer_.printerName().isEmpty())
            text = QStringLiteral("Cannot start printing: no printer is selected.");
        EndOutputFile();
        throw EPrintError(text.toStdString());
    }
    scaleX_ = double(printer_.logicalDpiX()) / DotsPerInch;
    scaleY_ = double(printer_.logicalDpiY()) / DotsPerInch;
    // The printer's face, with the widths the layout was made for: a wider
    // sans serif would run the longest labels into their values and the
    // separator off the page.
    font_ = painter_.font();
    font_.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Helvetica"),
                       QStringLiteral("Nimbus Sans")});
    font_.setStyleHint(QFont::SansSerif);
    ApplyFont();
    CheckPrinter();
}

void TPrinterCanvas::NewPage()
{
    if (!painter_.isActive() || !printer_.newPage())
        FailInJob();
    CheckPrinter();
}

void TPrinterCanvas::EndDoc()
{
    if (!painter_.isActive())
        FailInJob();
    const bool ended = painter_.end();
    if (!ended || printer_.printerState() == QPrinter::Error || printer_.printerState() == QPrinter::Aborted) {
        // What the job wrote is not a finished report.
        const std::string failed =
            QStringLiteral("Printing on %1 failed; the print job was cancelled.").arg(Target()).toStdString();
        EndOutputFile();
        throw EPrintError(failed);
    }
    if (!staged_)
        return;
    try {
        staged_->Commit();
    } catch (const EWholeFile& e) {
        EndOutputFile();
        throw EPrintError(
            QStringLiteral("Cannot write the report: %1").arg(QString::fromLocal8Bit(e.what())).toStdString());
    }
    EndOutputFile();
}

void TPrinterCanvas::Abort() noexcept
{
    if (painter_.isActive()) {
        try {
            // Not every printer can take a job back; ending the painter then
            // still closes what was opened for it.
            printer_.abort();
            painter_.end();
        } catch (...) {}
    }
    EndOutputFile();
}

void TPrinterCanvas::ApplyFont()
{
    if (!painter_.isActive())
        return;
    font_.setPointSize(fontSize_);
    font_.setBold(bold_);
    painter_.setFont(font_);
    ascent_ = QFontMetricsF(painter_.font(), &printer_).ascent();
}

void TPrinterCanvas::SetFontSize(int points)
{
    fontSize_ = points;
    ApplyFont();
}

void TPrinterCanvas::SetBold(bool bold)
{
    bold_ = bold;
    ApplyFont();
}

void TPrinterCanvas::TextOut(int x, int y, const QString& text)
{
    if (!painter_.isActive())
        FailInJob();
    // Qt places text by its baseline; the grid gives the top of the line.
    painter_.drawText(QPointF(x * scaleX_, y * scaleY_ + ascent_), text);
    CheckPrinter();
}
