#pragma once
// The report canvas on a QPrinter: a system printer chosen in the print
// dialog, or a PDF file.

#include <QString>
#include <memory>

#include "print/PaintCanvas.h"

class QPrinter;
class TStagedFile;

class TPrinterCanvas final : public TPaintCanvas {
public:
    explicit TPrinterCanvas(QPrinter& printer);
    ~TPrinterCanvas() override;

    void BeginDoc() override;
    void EndDoc() override;
    void Abort() noexcept override;

protected:
    QString Target() const override;
    QString OutputFile() const override;
    QString CannotStartText() const override;
    bool DeviceFailed() const override;
    void AbortDevice() noexcept override;

private:
    void StageOutputFile();
    void EndOutputFile() noexcept;

    QPrinter& printer_;
    // A file is printed beside its place, by the rules every file of the
    // program is written by, and put there only when the job ended well: a
    // job given up leaves the old file as it was and no half report.
    QString file_;
    std::unique_ptr<TStagedFile> staged_;
};
