#pragma once
// The report canvas on a paged paint device: a printer (with the windows) or
// a PDF file (anywhere). The 600-dpi grid is scaled to the device's own
// resolution, so the report has the same size on every device; font sizes in
// points follow the device by themselves.

#include <QFont>
#include <QPainter>

#include "print/ReportCanvas.h"

class QPagedPaintDevice;
class QPdfWriter;

class TPaintCanvas : public TReportCanvas {
public:
    explicit TPaintCanvas(QPagedPaintDevice& device);
    ~TPaintCanvas() override;
    TPaintCanvas(const TPaintCanvas&) = delete;
    TPaintCanvas& operator=(const TPaintCanvas&) = delete;

    void BeginDoc() override;
    void NewPage() override;
    void EndDoc() override;
    void Abort() noexcept override;

    void SetFontSize(int points) override;
    void SetBold(bool bold) override;
    void TextOut(int x, int y, const QString& text) override;

protected:
    // The device named for the operator, e.g. "the file "x.pdf"".
    virtual QString Target() const = 0;
    // The file the job writes; empty when it goes to no file.
    virtual QString OutputFile() const = 0;
    // Why no job could start, for the operator.
    virtual QString CannotStartText() const;
    // The device reported an error or gave the job up.
    virtual bool DeviceFailed() const { return false; }
    // Takes the job back where the device can.
    virtual void AbortDevice() noexcept {}

    [[noreturn]] void FailInJob() const;

private:
    void CheckDevice() const;
    void ApplyFont();
    void DiscardOwnFile() noexcept;

    QPagedPaintDevice& device_;
    QPainter painter_;
    QFont font_;
    double scaleX_ = 1.0, scaleY_ = 1.0;
    double ascent_ = 0.0;
    int fontSize_ = 10;
    bool bold_ = false;
    // The output file this job opened (and so truncated); removed when the
    // job is given up, so no half report is left behind looking finished.
    QString ownFile_;
};

// The report as a PDF file, without a printer and without windows.
class TPdfCanvas final : public TPaintCanvas {
public:
    // `file` is where `writer` writes.
    TPdfCanvas(QPdfWriter& writer, QString file);

protected:
    QString Target() const override;
    QString OutputFile() const override { return file_; }

private:
    QString file_;
};

struct TUnitData;
// The three-page report of a record as a PDF file, dated now, on the page the
// desktop's printer gives a PDF. Needs a QGuiApplication. Throws EPrintError.
void PrintReportPdf(const TUnitData& data, const QString& file);
