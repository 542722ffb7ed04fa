#pragma once
// The modal seam of quadrelix-readout: nothing is shown and nobody is asked.
// A message goes to standard error and is remembered for the exit code; the
// file dialogs answer the names from the command line; the print dialog
// sets the printer up for a PDF file.

#include <QString>
#include <functional>
#include <vector>

#include "platform/Modal.h"

class TReadoutModal final : public TModalSeam {
public:
    QString SaveName;  // the answer of the save dialog; empty cancels
    QString OpenName;  // the answer of the open dialog; empty cancels
    QString PdfName;   // the print dialog prints into this PDF; empty cancels
    std::vector<QString> Messages;
    // Called before each message is written (to clear a progress line) and
    // after it (e.g. to end a watch).
    std::function<void()> BeforeMessage, OnMessage;

    void ShowMessage(QWidget* owner, const QString& text, const QString& detail = QString()) override;
    bool ExecuteSave(QWidget* owner, TFileDialog& dialog) override;
    bool ExecuteOpen(QWidget* owner, TFileDialog& dialog) override;
    bool ExecutePrint(QWidget* owner, TPrintDialog& dialog, QPrinter& printer) override;
    void ShowModal(QDialog& dialog) override;

    // Writes the system's text, and a detail on the line below it when there is one.
    static void PrintError(const QString& text, const QString& detail = QString());
    // A detail line under a message written before.
    static void PrintDetail(const QString& detail);
};

// The exit code for a message of the system; 1 for any other text.
int ExitCodeOf(const QString& message);
