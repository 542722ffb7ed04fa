#include "link/Exchange.h"

#include <cstring>
#include <system_error>

#include "app/TForm1.h"
#include "link/PortClosing.h"
#include "link/Upload.h"
#include "platform/Modal.h"
#include "platform/Wait.h"

namespace {

// An error that came without a reason: what failed, and the system's word.
std::string FallbackReason(const TCommPort& port, const ECommError& error)
{
    std::string what;
    switch (error.Code()) {
    case cePortName: what = "the port was still open under another name"; break;
    case ceSetState: what = "it refused the serial line settings"; break;
    case cePurge: what = "it could not discard its input"; break;
    case ceFlush: what = "it did not finish sending (the line may be held up by flow control)"; break;
    case ceNotOpen: what = "it closed while being set up"; break;
    default: what = "serial error " + std::to_string(error.Code()); break;
    }
    std::string text = port.PortName() + ": " + what;
    if (error.SystemError() != 0)
        text += " (" + std::generic_category().message(int(error.SystemError())) + ")";
    return text + ".";
}

// Sends the command byte by byte, checking each echo; a differing (or
// missing) echo before the closing CR LF fails the exchange with "?".
bool SendEchoed(TCommPort& port, char* buffer)
{
    const std::size_t n = std::strlen(buffer);
    for (std::size_t i = 0; i < n; ++i) {
        const char sent = buffer[i];
        port.WriteChar(sent);
        Sleep(4);
        char echo = 0;
        const bool got = port.ReadChar(echo);
        if ((!got || echo != sent) && i + 2 < n) {
            std::strcpy(buffer, "?");
            port.PurgeInput();
            port.FlushOutput();
            return false;
        }
    }
    return true;
}

template <typename ReadReply>
bool Exchange(TForm1& form, char* buffer, unsigned pauseMs, ReadReply readReply)
{
    TLineBusy busy;
    try {
        TCommPort& port = *form.CommPort;
        port.PurgeInput();
        if (!SendEchoed(port, buffer))
            return false;
        Sleep(pauseMs);
        readReply(port, buffer);
        port.FlushOutput();
        return buffer[0] != '?';
    } catch (const ECommError&) {
        return false;
    }
}

}  // namespace

bool ExchangeCommand(TForm1& form, char* ReplyBuffer)
{
    return Exchange(form, ReplyBuffer, 50,
                    [](TCommPort& port, char* buffer) { port.ReadLine(buffer, ShortReplySize); });
}

bool ExchangeListCommand(TForm1& form, char* ReplyBuffer)
{
    return Exchange(form, ReplyBuffer, 600,
                    [](TCommPort& port, char* buffer) { port.ReadBlock(buffer, ListReplySize - 1); });
}

void ClosePortQuietly(TForm1& form)
{
    try {
        form.CommPort->ClosePort();
    } catch (const ECommError&) {}
}

void NotePortProblem(TForm1& form, const ECommError& error)
{
    const std::string reason = error.Reason().empty() ? FallbackReason(*form.CommPort, error) : error.Reason();
    form.PortProblem = QString::fromStdString(reason);
    form.PortProblemError = error.SystemError();
    form.PortProblems[form.CommPort->PortName()] = form.PortProblem;
}

void ClearPortProblem(TForm1& form)
{
    form.PortProblem.clear();
    form.PortProblemError = 0;
    form.PortProblems.erase(form.CommPort->PortName());
}

void ShowCannotOpenPort(TForm1& form)
{
    Modal().ShowMessage(&form, QStringLiteral("Cannot open COM-Port!"), form.PortProblem);
}

bool OpenSelectedPort(TForm1& form)
{
    TLineBusy busy;
    TCommPort& port = *form.CommPort;
    try {
        port.SetPortName(form.SelectedPort);
        port.OpenPort();
    } catch (const ECommError& e) {
        NotePortProblem(form, e);
        return false;
    }
    try {
        port.GetSettings(form.Dcb);
        form.Dcb.fDtrControl = TDcb::DTR_CONTROL_ENABLE;
        form.Dcb.fRtsControl = TDcb::RTS_CONTROL_ENABLE;
        port.SetSettings(form.Dcb);
        Sleep(50);
        form.Dcb.fDtrControl = TDcb::DTR_CONTROL_ENABLE;
        form.Dcb.fRtsControl = TDcb::RTS_CONTROL_DISABLE;
        port.SetSettings(form.Dcb);
        Sleep(200);
        port.PurgeInput();
        port.FlushOutput();
        ClearPortProblem(form);
        return true;
    } catch (const ECommError& e) {
        NotePortProblem(form, e);
        // A port left open here would stay locked to us, and every later
        // open (which renames the port first) would fail until restart.
        ClosePortQuietly(form);
        return false;
    }
}

bool CheckConnection(TForm1& form)
{
    char buffer[ShortReplySize] = "com_check\r\n";
    const bool exchanged = ExchangeCommand(form, buffer);
    if (!exchanged) {
        FailUpload(form, exchanged);
        ClosePortQuietly(form);
        return false;
    }
    if (std::strstr(buffer, "COM_OK"))
        return true;
    ClosePortQuietly(form);
    return false;
}
