#include "print/PaintCanvas.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPdfWriter>
#include <filesystem>
#include <system_error>

#include "print/ReportPages.h"
#include "unit/UnitData.h"

TPaintCanvas::TPaintCanvas(QPagedPaintDevice& device) : device_(device) {}

TPaintCanvas::~TPaintCanvas()
{
    // A job left open by an error that nobody handled must not come out as
    // if it were complete. (A derived canvas gives its device's job up in its
    // own destructor; here only the painter and the file are left.)
    Abort();
}

QString TPaintCanvas::CannotStartText() const { return QStringLiteral("Cannot start printing on %1.").arg(Target()); }

void TPaintCanvas::FailInJob() const
{
    throw EPrintError(
        QStringLiteral("Printing on %1 failed; the print job was cancelled.").arg(Target()).toStdString());
}

void TPaintCanvas::CheckDevice() const
{
    if (DeviceFailed())
        FailInJob();
}

void TPaintCanvas::BeginDoc()
{
    if (!painter_.begin(&device_))
        throw EPrintError(CannotStartText().toStdString());
    ownFile_ = OutputFile();
    scaleX_ = double(device_.logicalDpiX()) / DotsPerInch;
    scaleY_ = double(device_.logicalDpiY()) / DotsPerInch;
    // The printer's face, with the widths the layout was made for: a wider
    // sans serif would run the longest labels into their values and the
    // separator off the page.
    font_ = painter_.font();
    font_.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Helvetica"),
                       QStringLiteral("Nimbus Sans")});
    font_.setStyleHint(QFont::SansSerif);
    ApplyFont();
    CheckDevice();
}

void TPaintCanvas::NewPage()
{
    if (!painter_.isActive() || !device_.newPage())
        FailInJob();
    CheckDevice();
}

void TPaintCanvas::EndDoc()
{
    if (!painter_.isActive())
        FailInJob();
    const bool ended = painter_.end();
    if (!ended || DeviceFailed()) {
        // What the job wrote is not a finished report.
        DiscardOwnFile();
        FailInJob();
    }
    ownFile_.clear();
}

void TPaintCanvas::DiscardOwnFile() noexcept
{
    if (ownFile_.isEmpty())
        return;
    std::error_code ec;
    const std::filesystem::path path(ownFile_.toStdString());
    // Only a plain file that the job wrote itself; never a device or a link
    // that was named as output.
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular)
        std::filesystem::remove(path, ec);
    ownFile_.clear();
}

void TPaintCanvas::Abort() noexcept
{
    if (!painter_.isActive())
        return;
    try {
        // Not every device can take a job back; ending the painter then
        // still closes what was opened for it.
        AbortDevice();
        painter_.end();
    } catch (...) {}
    DiscardOwnFile();
}

void TPaintCanvas::ApplyFont()
{
    if (!painter_.isActive())
        return;
    font_.setPointSize(fontSize_);
    font_.setBold(bold_);
    painter_.setFont(font_);
    ascent_ = QFontMetricsF(painter_.font(), &device_).ascent();
}

void TPaintCanvas::SetFontSize(int points)
{
    fontSize_ = points;
    ApplyFont();
}

void TPaintCanvas::SetBold(bool bold)
{
    bold_ = bold;
    ApplyFont();
}

void TPaintCanvas::TextOut(int x, int y, const QString& text)
{
    if (!painter_.isActive())
        FailInJob();
    // Qt places text by its baseline; the grid gives the top of the line.
    painter_.drawText(QPointF(x * scaleX_, y * scaleY_ + ascent_), text);
    CheckDevice();
}

TPdfCanvas::TPdfCanvas(QPdfWriter& writer, QString file) : TPaintCanvas(writer), file_(std::move(file)) {}

QString TPdfCanvas::Target() const { return QStringLiteral("the file \"%1\"").arg(file_); }

void PrintReportPdf(const TUnitData& data, const QString& file)
{
    QPdfWriter writer(file);
    TPdfCanvas canvas(writer, file);
    PrintReportJob(
        canvas, [&data] { return data; }, &QDateTime::currentDateTime);
}
