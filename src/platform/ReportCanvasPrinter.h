#pragma once
// The report canvas on a QPrinter: a system printer chosen in the print
// dialog, or a PDF file.

#include "print/PaintCanvas.h"

class QPrinter;

class TPrinterCanvas final : public TPaintCanvas {
public:
    explicit TPrinterCanvas(QPrinter& printer);
    ~TPrinterCanvas() override;

protected:
    QString Target() const override;
    QString OutputFile() const override;
    QString CannotStartText() const override;
    bool DeviceFailed() const override;
    void AbortDevice() noexcept override;

private:
    QPrinter& printer_;
};
