#include "platform/ReportCanvasPrinter.h"

#include <QPrinter>

TPrinterCanvas::TPrinterCanvas(QPrinter& printer) : TPaintCanvas(printer), printer_(printer) {}

TPrinterCanvas::~TPrinterCanvas()
{
    // Here, while the printer's own abort can still be reached.
    Abort();
}

QString TPrinterCanvas::Target() const
{
    const QString file = printer_.outputFileName();
    if (!file.isEmpty())
        return QStringLiteral("the file \"%1\"").arg(file);
    const QString name = printer_.printerName();
    if (!name.isEmpty())
        return QStringLiteral("the printer \"%1\"").arg(name);
    return QStringLiteral("the printer");
}

QString TPrinterCanvas::OutputFile() const { return printer_.outputFileName(); }

QString TPrinterCanvas::CannotStartText() const
{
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
