/*
 * Implements the serial link to the turning unit and the search for its port. Open raises DTR and
 * RTS, then drops RTS. Upload runs CheckConnection, then FetchFirmware, then FetchLists, and each
 * command goes through RunExchange and SendEchoed in a single reused buffer. Every failure becomes
 * one TUnitError built by ReasonOf, Failure or Stopped. The stop flag is checked before each open
 * and exchange and around each pause. A port must be opened by Open or Probe before Upload, and
 * Upload closes it on every way out through a guard.
 */
#include "serial/PortMap.h"
#include "unit/UnitLink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>

#include "common/Numbers.h"
#include "unit/DecodeListReply.h"
#include "unit/UnitWaits.h"
#include "unit/UploadSteps.h"

namespace {

// The unit's text is Latin-1; the record holds UTF-8.
std::string Latin1ToUtf8(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            out += char(c);
        } else {
            // Latin-1 bytes 0x80 to 0xFF map to code points of the same value, so two UTF-8 bytes
            // always suffice: 0xB0 gives 0xC0|2 = 0xC2, then 0x80|0x30 = 0xB0.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A reply quoted for a reason: printable, and short enough for one line.
// A command as sent, with what it asks for in words: "lst_errors" (errors).
std::string CommandText(const std::string& command)
{
    const std::string words = StepWords(command);
    // When StepWords returns the command unchanged, only the quoted command is given, with no
    // parenthesis.
    return "\"" + command + "\"" + (words == command ? "" : " (" + words + ")");
}

std::string Quoted(const char* reply)
{
    std::string text = "\"";
    // The loop stops once the text holds 41 characters, the opening quote plus 40 bytes; an
    // escaped byte adds four characters at once.
    for (const char* p = reply; *p && text.size() < 41; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c < 0x7F) {
            text += char(c);
        } else {
            char hex[8];
            // A byte outside printable ASCII is written as an escape, so a CR becomes \x0D.
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
            text += hex;
        }
    }
    // The ellipsis depends on the full reply length, so a 50-byte printable reply shows its first
    // 40 bytes followed by ...".
    return text + (std::strlen(reply) > 40 ? "...\"" : "\"");
}

}  // namespace

TUnitLink::TUnitLink(TCommPort& port, TWaitFunction wait) : port_(port), wait_(std::move(wait)) {}

std::string TUnitLink::ReasonOf(const ECommError& error) const
{
    // The error's own reason wins; the switch only runs for errors that carry none.
    if (!error.Reason().empty())
        return error.Reason();
    std::string what;
    switch (error.Code()) {
    case cePortName: what = "the port was still open under another name"; break;
    case ceSetState: what = "it refused the serial line settings"; break;
    case cePurge: what = "it could not discard its input"; break;
    case ceFlush: what = "it did not finish sending (the line may be held up by flow control)"; break;
    case ceNotOpen: what = "it closed while being set up"; break;
    default: what = "serial error " + std::to_string(error.Code()); break;
    }
    // The port name comes first and the errno text from generic_category last, giving "COM3: it
    // could not discard its input (...)."
    std::string text = port_.PortName() + ": " + what;
    if (error.SystemError() != 0)
        text += " (" + std::generic_category().message(int(error.SystemError())) + ")";
    return text + ".";
}

TUnitError TUnitLink::Stopped() const { return {TUnitErrorKind::Interrupted, 0, "Stopped by request."}; }

TUnitError TUnitLink::Failure(TUnitErrorKind kind, const std::string& what) const
{
    return {kind, 0, port_.PortName() + ": " + what};
}

TLinkResult TUnitLink::Wait(unsigned ms)
{
    // Checked on both sides because the wait function may return early on a stop, and without the
    // second check that stop would go unnoticed until the next step.
    if (StopRequested())
        return Stopped();
    wait_(ms);
    if (StopRequested())
        return Stopped();
    return std::nullopt;
}

void TUnitLink::Close() noexcept
{
    // Exceptions are swallowed so that the error paths and the guard in Upload can call this in
    // any state.
    try {
        port_.ClosePort();
    } catch (const std::exception&) {}
}

TLinkResult TUnitLink::Open(const std::string& portName, TDcb& dcb)
{
    if (StopRequested())
        return Stopped();
    // Kept as two try blocks because a failure while naming or opening leaves nothing to close,
    // while a failure after the open must close the port.
    try {
        port_.SetPortName(portName);
        port_.OpenPort();
    } catch (const ECommError& e) {
        return TUnitError{TUnitErrorKind::CannotOpenPort, e.SystemError(), ReasonOf(e)};
    }
    try {
        port_.GetSettings(dcb);
        // Both modem lines are raised and held for DtrRtsOnMs, then RTS is dropped for RtsOffMs;
        // these direct waits do not end early on a stop.
        dcb.fDtrControl = TDcb::DTR_CONTROL_ENABLE;
        dcb.fRtsControl = TDcb::RTS_CONTROL_ENABLE;
        port_.SetSettings(dcb);
        wait_(UnitWaits.DtrRtsOnMs);
        dcb.fDtrControl = TDcb::DTR_CONTROL_ENABLE;
        dcb.fRtsControl = TDcb::RTS_CONTROL_DISABLE;
        port_.SetSettings(dcb);
        wait_(UnitWaits.RtsOffMs);
        // Starting with empty buffers means the first echo check cannot read bytes left from the
        // line sequence.
        port_.PurgeInput();
        port_.FlushOutput();
        return std::nullopt;
    } catch (const ECommError& e) {
        TUnitError error{TUnitErrorKind::CannotOpenPort, e.SystemError(), ReasonOf(e)};
        Close();
        return error;
    }
}

// Sends the command byte by byte, checking each echo; a differing (or
// missing) echo before the closing CR LF fails the exchange with "?".
TLinkResult TUnitLink::SendEchoed(char* buffer)
{
    const std::size_t n = std::strlen(buffer);
    for (std::size_t i = 0; i < n; ++i) {
        const char sent = buffer[i];
        port_.WriteChar(sent);
        wait_(UnitWaits.PerByteMs);
        char echo = 0;
        const bool got = port_.ReadChar(echo);
        // A mismatch counts only while i + 2 < n, so the last two bytes may echo anything; for
        // "angle\r\n" (n = 7) only bytes 0 to 4 are checked.
        if ((!got || echo != sent) && i + 2 < n) {
            // The name is taken before the buffer is overwritten with "?", which the caller then
            // sees as the reply.
            const std::string command = StepName(buffer);
            std::strcpy(buffer, "?");
            port_.PurgeInput();
            port_.FlushOutput();
            char what[96];
            if (got)
                std::snprintf(what, sizeof what, "the unit echoed byte 0x%02X for 0x%02X of \"%s\".",
                              unsigned(static_cast<unsigned char>(echo)), unsigned(static_cast<unsigned char>(sent)),
                              command.c_str());
            else
                std::snprintf(what, sizeof what, "the unit did not echo \"%s\".", command.c_str());
            return Failure(TUnitErrorKind::UploadError, what);
        }
    }
    return std::nullopt;
}

TLinkResult TUnitLink::RunExchange(char* buffer, unsigned pauseMs, bool list)
{
    if (StopRequested())
        return Stopped();
    // Captured now because the buffer is about to be overwritten by the reply, and the refusal
    // message still needs the command.
    const std::string command = StepName(buffer);
    try {
        // Purging before sending keeps stale bytes from being read as the first echo.
        port_.PurgeInput();
        if (TLinkResult failed = SendEchoed(buffer))
            return failed;
        wait_(pauseMs);
        if (list)
            port_.ReadBlock(buffer, ListReplySize - 1);
        else
            port_.ReadLine(buffer, ShortReplySize);
        port_.FlushOutput();
    } catch (const ECommError& e) {
        // Only ECommError is converted here; any other exception passes to the caller.
        return TUnitError{TUnitErrorKind::UploadError, e.SystemError(), ReasonOf(e)};
    }
    // A reply that begins with "?" is the unit's refusal and is quoted in the reason.
    if (buffer[0] == '?')
        return Failure(TUnitErrorKind::UploadError,
                       "the unit refused " + CommandText(command) + ": " + Quoted(buffer) + ".");
    return std::nullopt;
}

TLinkResult TUnitLink::Exchange(char* buffer) { return RunExchange(buffer, UnitWaits.ShortReplyMs, false); }

TLinkResult TUnitLink::ExchangeList(char* buffer) { return RunExchange(buffer, UnitWaits.ListReplyMs, true); }

TLinkResult TUnitLink::CheckConnection()
{
    char buffer[ShortReplySize];
    std::strcpy(buffer, kCheckCommand);
    TLinkResult result = Exchange(buffer);
    // The answer is only examined when the exchange succeeded, and the expected text may appear
    // anywhere in the reply.
    if (!result && !std::strstr(buffer, kCheckAnswer))
        result = Failure(TUnitErrorKind::CommunicationFailed,
                         "the unit answered " + Quoted(buffer) + " instead of " + kCheckAnswer + ".");
    // Any failure, including a stop, closes the port; only a correct answer leaves it open.
    if (result)
        Close();
    return result;
}

TLinkResult TUnitLink::Probe(const std::string& portName, TDcb& dcb)
{
    if (TLinkResult failed = Open(portName, dcb))
        return failed;
    try {
        // A stop during the settling pause closes the port, since Open left it open.
        if (TLinkResult stopped = Wait(UnitWaits.ProbeMs)) {
            Close();
            return stopped;
        }
        return CheckConnection();
    } catch (const std::exception& e) {
        // A port that misbehaves is skipped like one without the unit; left
        // open, it would stop every later port from being opened.
        Close();
        return Failure(TUnitErrorKind::CommunicationFailed, e.what());
    }
}

TLinkResult TUnitLink::FetchFirmware(char* buffer, TUnitData& data)
{
    std::strcpy(buffer, kFirmwareCommand);
    if (TLinkResult failed = Exchange(buffer))
        return failed;
    data.edtFirmwareRev = Latin1ToUtf8(buffer);
    // Reached.Texts is indexed by the position in TextFields(), so the firmware field's index is
    // looked up rather than fixed.
    for (std::size_t i = 0; i < TextFields().size(); ++i)
        if (TextFields()[i].Member == &TUnitData::edtFirmwareRev)
            data.Reached.Texts.set(i);
    return std::nullopt;
}

TLinkResult TUnitLink::FetchLists(char* buffer, TUnitData& data, const TProgressFunction& progress,
                                  std::string_view decimalSeparator)
{
    for (const TUploadListStep& row : UploadListSteps()) {
        std::strcpy(buffer, row.Command);
        if (TLinkResult failed = ExchangeList(buffer))
            return failed;
        // DecodeListReply returns false when the reply has too few lines; lists decoded earlier
        // remain in data.
        if (!DecodeListReply(buffer, row.Kind, data, decimalSeparator))
            return Failure(TUnitErrorKind::UploadError,
                           "the reply to " + CommandText(StepName(row.Command)) + " has too few lines.");
        // Reports the row's percentage together with the name of the step that follows it.
        progress(row.Progress, UploadStepAt(row.Progress));
        if (row.PauseAfter)
            if (TLinkResult stopped = Wait(UnitWaits.UploadPauseMs))
                return stopped;
    }
    return std::nullopt;
}

TLinkResult TUnitLink::Upload(TUnitData& data, const TProgressFunction& progress, std::string_view decimalSeparator)
{
    // The guard closes the port on every return and on exceptions.
    struct TClosing {
        TUnitLink& Link;
        ~TClosing() { Link.Close(); }
    } closing{*this};

    if (TLinkResult stopped = Wait(UnitWaits.UploadPauseMs))
        return stopped;
    if (TLinkResult failed = CheckConnection()) {
        // A failed exchange inside the check is relabelled CommunicationFailed, but Interrupted is
        // kept so that a stop still reads as a stop.
        if (failed->Kind != TUnitErrorKind::Interrupted)
            failed->Kind = TUnitErrorKind::CommunicationFailed;
        return failed;
    }
    // One buffer of the list size carries every command and its reply.
    char buffer[ListReplySize];
    if (TLinkResult failed = FetchFirmware(buffer, data))
        return failed;
    progress(kFirmwareProgress, UploadStepAt(kFirmwareProgress));
    return FetchLists(buffer, data, progress, decimalSeparator);
}

TLinkResult TUnitLink::ReadAngle(double& degrees)
{
    if (StopRequested())
        return Stopped();
    try {
        // Uses the settings the port already holds, with no modem-line sequence.
        port_.OpenPort();
    } catch (const ECommError& e) {
        return TUnitError{TUnitErrorKind::CannotOpenPort, e.SystemError(), ReasonOf(e)};
    }
    char buffer[ShortReplySize];
    std::strcpy(buffer, kAngleCommand);
    TLinkResult result = Exchange(buffer);
    // Closed before the result is looked at, so the port is released on success and failure alike.
    Close();
    if (!result)
        degrees = ReadNumber(buffer) * 0.1;  // the unit answers in tenths of a degree
    return result;
}

void SetUnitLineSettings(TCommPort& port)
{
    port.SetBaudRate(9600);
    port.SetParity(TDcb::EVENPARITY);
    port.SetByteSize(8);
    port.SetStopBits(TDcb::ONESTOPBIT);
}

bool OpenDenied(const TLinkResult& result)
{
    // Only a refused open with EACCES or EPERM counts; success and every other error give false.
    return result && result->Kind == TUnitErrorKind::CannotOpenPort &&
           (result->SystemError == EACCES || result->SystemError == EPERM);
}

std::vector<std::string> AvailablePorts(const TPortMap& map)
{
    std::vector<std::string> available;
    // Tries COM1 up to kComPortCount in order and keeps the names that PortAvailable reports in
    // the map.
    for (int n = 1; n <= kComPortCount; ++n) {
        const std::string name = ComPortName(n);
        if (PortAvailable(map, name))
            available.push_back(name);
    }
    return available;
}

std::string FindUnit(TUnitLink& link, TDcb& dcb, const std::vector<std::string>& ports,
                     const std::function<void(const std::string& name, const TLinkResult& result)>& tried)
{
    std::string found;
    for (const std::string& name : ports) {
        const TLinkResult result = link.Probe(name, dcb);
        tried(name, result);
        // The first port that answers ends the search; other failures move on to the next port,
        // and a stop ends the search at once.
        if (!result) {
            found = name;
            break;
        }
        if (result->Kind == TUnitErrorKind::Interrupted)
            break;
    }
    // This also closes the port that was found, so a caller must open it again before an upload.
    link.Close();
    return found;
}
