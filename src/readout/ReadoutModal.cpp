/*
 * Answers the desktop's dialogs without any window. Messages are recorded and printed to standard
 * error between two optional hooks. The save, open and print dialogs take names set beforehand,
 * and an empty name answers false, as a cancelled dialog would. ExitCodeOf maps a message's exact
 * text to an exit code.
 */
#include "readout/ReadoutModal.h"

#include <QPrinter>
#include <cstdio>

#include "readout/Options.h"

void TReadoutModal::ShowMessage(QWidget*, const QString& text, const QString& detail)
{
    // The text is recorded before the hooks run, so both hooks already see it in Messages.
    // BeforeMessage runs before printing and OnMessage after it.
    Messages.push_back(text);
    if (BeforeMessage)
        BeforeMessage();
    // The reason beneath the message, as the message box shows it.
    PrintError(text, detail);
    if (OnMessage)
        OnMessage();
}

bool TReadoutModal::ExecuteSave(QWidget*, TFileDialog& dialog)
{
    // An empty SaveName answers false, as if the dialog were cancelled.
    if (SaveName.isEmpty())
        return false;
    dialog.FileName = SaveName;
    return true;
}

bool TReadoutModal::ExecuteOpen(QWidget*, TFileDialog& dialog)
{
    if (OpenName.isEmpty())
        return false;
    dialog.FileName = OpenName;
    return true;
}

bool TReadoutModal::ExecutePrint(QWidget*, TPrintDialog&, QPrinter& printer)
{
    // Without a PDF name the print is refused; with one, the printer writes that file instead of
    // going to a device.
    if (PdfName.isEmpty())
        return false;
    // As "Print to File (PDF)" in the print dialog.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(PdfName);
    return true;
}

void TReadoutModal::ShowModal(QDialog&)
{
    // The Project Information is set from the command line before.
}

void TReadoutModal::PrintError(const QString& text, const QString& detail)
{
    // The text is converted to the locale's encoding, the one setlocale set at start-up.
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    PrintDetail(detail);
}

void TReadoutModal::PrintDetail(const QString& detail)
{
    if (!detail.isEmpty())
        std::fprintf(stderr, "%s\n", detail.toLocal8Bit().constData());
    // The flush happens even without a detail, so the message printed just before appears at once.
    std::fflush(stderr);
}

int ExitCodeOf(const QString& message)
{
    struct TEntry {
        const char* Text;
        int Code;
    };
    // The first entry whose text matches the message exactly gives the code; any other text gives
    // exFailure.
    static constexpr TEntry kCodes[] = {
        {"Your PC seems to have no available/free serial COM-Port!", exNoPort},
        {"Cannot open COM-Port!", exCannotOpenPort},
        {"Communication failed!", exCommunication},
        {"Upload Error!", exUpload},
        {"Cannot write this file!", exCannotWrite},
        {"Cannot open this file!", exCannotOpenFile},
        {"Error while reading this file!", exReadFile},
    };
    for (const TEntry& e : kCodes)
        if (message == QLatin1String(e.Text))
            return e.Code;
    return exFailure;
}
