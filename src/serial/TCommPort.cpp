/*
 * Wraps one serial line behind a port name. OpenPort resolves the name through the port map, opens
 * a device or network line, reads its modem line control, applies the settings record dcb_ and
 * fixes the read and write timeouts. dcb_ is the single copy of the settings: setters change it at
 * any time and, while open, push the whole record to the line through ApplyRecord. Reads, writes,
 * purge and flush need an open port and raise each nonzero errno from the line as an ECommError
 * with its own code.
 */
#include "serial/TCommPort.h"

#include <cerrno>
#include <utility>

#include <sys/stat.h>

#include "serial/NetworkAddress.h"
#include "serial/NetworkLine.h"
#include "serial/PortDiagnosis.h"
#include "serial/SerialLine.h"
#include "serial/SerialOs.h"

namespace {

// A network port named by its address is named once, by that address:
// "tcp://10.0.0.5:4001 refused the connection: ...".
std::string NamedByAddress(const std::string& url, const std::string& said)
{
    // When said begins with the target's own text and a space, that text is replaced by the URL,
    // so the address appears once; otherwise, or when the URL does not parse, the URL and a colon
    // are put in front.
    TNetworkTarget target;
    if (ParseNetworkTarget(url, target) && said.starts_with(target.Text() + " "))
        return url + said.substr(target.Text().size());
    return url + ": " + said;
}

// Codes above DTR_CONTROL_HANDSHAKE would land on Handshake here, which is why ApplyRecord refuses
// them before calling this.
SerialOs::TLineControl DtrControl(std::uint8_t f)
{
    switch (f) {
    case TDcb::DTR_CONTROL_DISABLE: return SerialOs::TLineControl::Off;
    case TDcb::DTR_CONTROL_ENABLE: return SerialOs::TLineControl::On;
    default: return SerialOs::TLineControl::Handshake;
    }
}

// DtrField and RtsField map the other way, so OpenPort can write the device's reported control
// back into the record.
std::uint8_t DtrField(SerialOs::TLineControl c)
{
    switch (c) {
    case SerialOs::TLineControl::Off: return TDcb::DTR_CONTROL_DISABLE;
    case SerialOs::TLineControl::On: return TDcb::DTR_CONTROL_ENABLE;
    default: return TDcb::DTR_CONTROL_HANDSHAKE;
    }
}

std::uint8_t RtsField(SerialOs::TLineControl c)
{
    switch (c) {
    case SerialOs::TLineControl::Off: return TDcb::RTS_CONTROL_DISABLE;
    case SerialOs::TLineControl::On: return TDcb::RTS_CONTROL_ENABLE;
    default: return TDcb::RTS_CONTROL_HANDSHAKE;
    }
}

// The whole record onto the device; errno of the refusal, or 0.
int ApplyRecord(TSerialLine& line, const TDcb& dcb)
{
    // Parity and stop bit codes pass through unchanged because TDcb and SerialOs number them
    // alike; speed and byte size are left for the line to accept or refuse.
    SerialOs::TLineSettings settings;
    settings.BaudRate = dcb.BaudRate;
    settings.ByteSize = dcb.ByteSize;
    settings.Parity = dcb.Parity;
    settings.StopBits = dcb.StopBits;
    if (dcb.fDtrControl > TDcb::DTR_CONTROL_HANDSHAKE)
        return EINVAL;
    settings.Dtr = DtrControl(dcb.fDtrControl);
    switch (dcb.fRtsControl) {
    case TDcb::RTS_CONTROL_DISABLE: settings.Rts = SerialOs::TLineControl::Off; break;
    case TDcb::RTS_CONTROL_ENABLE: settings.Rts = SerialOs::TLineControl::On; break;
    case TDcb::RTS_CONTROL_HANDSHAKE: settings.Rts = SerialOs::TLineControl::Handshake; break;
    default: return EINVAL;  // RTS toggling needs a driver that does it; Linux has none
    }
    return line.ApplyLine(settings);
}

std::string ErrorText(TCommErrorCode code, std::uint32_t systemError, const std::string& reason)
{
    // For ceOpen with ENOENT this reads "Serial port error 8 (system error 2)", followed by a
    // colon and the reason only when one was given.
    std::string text =
        "Serial port error " + std::to_string(code) + " (system error " + std::to_string(systemError) + ")";
    return reason.empty() ? text : text + ": " + reason;
}

}  // namespace

// text_ is built from reason_, not from the parameter: reason_ is declared before text_, so it is
// already filled, while the parameter has been moved from.
ECommError::ECommError(TCommErrorCode code, std::uint32_t systemError, std::string reason)
    : code_(code), systemError_(systemError), reason_(std::move(reason)), text_(ErrorText(code, systemError, reason_))
{}

TCommPort::TCommPort(std::shared_ptr<const TPortMap> map)
    : map_(map ? std::move(map) : std::make_shared<const TPortMap>())
{
    // Defaults before any open are 9600 baud, 8 data bits, even parity and one stop bit; DTR and
    // RTS control stay 0 until OpenPort replaces them with what the device reports.
    dcb_.DCBlength = sizeof(TDcb);
    dcb_.BaudRate = 9600;
    dcb_.ByteSize = 8;
    dcb_.Parity = TDcb::EVENPARITY;
    dcb_.StopBits = TDcb::ONESTOPBIT;
}

TCommPort::~TCommPort()
{
    // A destructor must not throw; the descriptor is released either way.
    try {
        ClosePort();
    } catch (const ECommError&) {}
}

void TCommPort::SetPortName(const std::string& name)
{
    if (open_)
        throw ECommError(cePortName, 0);
    portName_ = name;
}

void TCommPort::OpenPort()
{
    if (open_)
        return;
    const std::optional<std::string> path = map_->DevicePath(portName_);
    // Why the open failed, for the operator; only worked out when it did.
    auto reason = [&](int err, TOpenFailure::TStep step) {
        TOpenFailure failure{portName_, path.value_or(std::string()), map_->LinksDir(), {}, err, step};
        // The previous path is passed only when this same name opened before, so the diagnosis can
        // name the device the name used to reach.
        if (lastOpenedName_ == portName_)
            failure.LastPath = lastOpenedPath_;
        return DiagnoseOpenFailure(failure);
    };
    // A network port says itself why it failed (introduced when a port name
    // stands for it); a device is diagnosed.
    auto lineReason = [&](const std::string& said, int err, TOpenFailure::TStep step) {
        if (said.empty())
            return reason(err, step);
        // When the port name is itself the network address, the address is named once; otherwise
        // the text first says which address the name stands for.
        return portName_ == *path ? NamedByAddress(*path, said)
                                  : portName_ + " is the network port " + *path + ". " + said;
    };
    // An empty optional means the name maps to nothing, so the open fails with ENOENT before any
    // device is touched.
    if (!path)
        throw ECommError(ceOpen, ENOENT, reason(ENOENT, TOpenFailure::TStep::Open));
    std::unique_ptr<TSerialLine> line;
    std::string said;
    if (int err = OpenSerialLine(*path, line, said))
        throw ECommError(ceOpen, static_cast<std::uint32_t>(err), lineReason(said, err, TOpenFailure::TStep::Open));

    auto fail = [&](TCommErrorCode code, int err) {
        // The reason is taken and the line closed before the error is built, so a failed open
        // holds no line, while line_ and open_ stay untouched.
        const std::string why = line->Reason();
        line->Close();
        const auto step = code == ceGetState ? TOpenFailure::TStep::ReadSettings : TOpenFailure::TStep::ApplySettings;
        return ECommError(code, static_cast<std::uint32_t>(err), lineReason(why, err, step));
    };

    // The four line settings stay as the record holds them; the modem line
    // control is what the device reports.
    SerialOs::TLineSettings current;
    if (int err = line->GetLine(current))
        throw fail(ceGetState, err);
    // Only the two modem fields are overwritten, so a record given to SetSettings while closed
    // keeps its speed, size, parity and stop bits but not its DTR and RTS choice.
    dcb_.fDtrControl = DtrField(current.Dtr);
    dcb_.fRtsControl = RtsField(current.Rts);
    if (int err = ApplyRecord(*line, dcb_))
        throw fail(ceSetState, err);

    // Read and write run under these values; no driver call can refuse them.
    timeouts_ = {50, 1, 200, 1, 200};

    // The line is stored and open_ set only after every step succeeded, so a throw anywhere above
    // leaves the port closed.
    line_ = std::move(line);
    open_ = true;
    lastOpenedName_ = portName_;
    lastOpenedPath_ = *path;
}

void TCommPort::ClosePort()
{
    if (!open_)
        return;
    const int err = line_->Close();
    // Linux releases the descriptor even when close fails, and its number may
    // soon name another file: never touch it again.
    line_.reset();
    // open_ is cleared before the throw, so a failed close still counts as closed and the
    // destructor does not close again.
    open_ = false;
    if (err)
        throw ECommError(ceClose, static_cast<std::uint32_t>(err));
}

namespace {

// Stores value in field; while open applies the record and on refusal puts
// the previous value back and raises code.
template <typename T>
void SetField(TSerialLine* line, TDcb& dcb, T TDcb::*field, T value, TCommErrorCode code)
{
    // The previous value is kept so a refused record is undone and dcb_ keeps matching what the
    // line last accepted.
    const T previous = dcb.*field;
    dcb.*field = value;
    // While closed the value is only stored; OpenPort applies it along with the rest of the
    // record.
    if (!line)
        return;
    if (int err = ApplyRecord(*line, dcb)) {
        dcb.*field = previous;
        throw ECommError(code, static_cast<std::uint32_t>(err), line->Reason());
    }
}

}  // namespace

// Each setter sends the whole record, and a refusal raises the setter's own code rather than
// ceSetState.
void TCommPort::SetBaudRate(std::uint32_t value) { SetField(line_.get(), dcb_, &TDcb::BaudRate, value, ceBaudRate); }
void TCommPort::SetByteSize(std::uint8_t value) { SetField(line_.get(), dcb_, &TDcb::ByteSize, value, ceByteSize); }
void TCommPort::SetParity(std::uint8_t value) { SetField(line_.get(), dcb_, &TDcb::Parity, value, ceParity); }
void TCommPort::SetStopBits(std::uint8_t value) { SetField(line_.get(), dcb_, &TDcb::StopBits, value, ceStopBits); }

void TCommPort::GetSettings(TDcb& out) const { out = dcb_; }

void TCommPort::SetSettings(const TDcb& settings)
{
    // Unlike SetField, the record is applied first and stored only on success, so a refused record
    // leaves dcb_ unchanged.
    if (open_) {
        if (int err = ApplyRecord(*line_, settings))
            throw ECommError(ceSetState, static_cast<std::uint32_t>(err), line_->Reason());
    }
    dcb_ = settings;
}

void TCommPort::CheckOpen() const
{
    if (!open_)
        throw ECommError(ceNotOpen, 0);
}

void TCommPort::PurgeInput()
{
    CheckOpen();
    if (int err = line_->PurgeInput())
        throw ECommError(cePurge, static_cast<std::uint32_t>(err));
}

void TCommPort::FlushOutput()
{
    CheckOpen();
    if (int err = line_->DrainOutput())
        throw ECommError(ceFlush, static_cast<std::uint32_t>(err));
}

void TCommPort::WriteChar(char c)
{
    CheckOpen();
    std::size_t written = 0;
    // The limit for one byte is the constant plus one multiplier, 200 + 1 = 201 ms with OpenPort's
    // values; running out of time leaves written at 0 without raising.
    const std::uint32_t totalMs = timeouts_.WriteTotalTimeoutConstant + timeouts_.WriteTotalTimeoutMultiplier;
    if (int err = line_->Write(&c, 1, totalMs, written)) {
        throw ECommError(ceWrite, static_cast<std::uint32_t>(err));
    }
}

namespace {

SerialOs::TReadTimeouts ReadTimeouts(const TCommTimeouts& t)
{
    return {t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant};
}

}  // namespace

bool TCommPort::ReadChar(char& c)
{
    CheckOpen();
    std::size_t got = 0;
    char byte = 0;
    // got 0 without an error means the timeouts ran out, which is answered with false rather than
    // an exception.
    if (int err = line_->Read(&byte, 1, ReadTimeouts(timeouts_), got)) {
        throw ECommError(ceRead, static_cast<std::uint32_t>(err));
    }
    if (got == 0)
        return false;
    c = byte;
    return true;
}

std::uint32_t TCommPort::ReadBlock(char* buffer, std::uint32_t max)
{
    CheckOpen();
    std::size_t got = 0;
    // With OpenPort's values a block of 64 bytes waits at most 200 + 64 = 264 ms in all, and 50 ms
    // between bytes once one has arrived.
    const int err = line_->Read(buffer, max, ReadTimeouts(timeouts_), got);
    // Terminated even on failure, so the caller never meets a text without end.
    buffer[got] = '\0';
    if (err)
        throw ECommError(ceRead, static_cast<std::uint32_t>(err));
    return static_cast<std::uint32_t>(got);
}

std::uint32_t TCommPort::ReadLine(char* buffer, std::uint32_t max)
{
    CheckOpen();
    if (max == 0)
        return 0;
    buffer[0] = '\0';
    // With nothing waiting, the call returns 0 at once instead of waiting out a read timeout,
    // leaving buffer empty.
    if (InputCount() == 0)
        return 0;
    std::uint32_t stored = 0;
    while (stored < max) {
        char c = 0;
        if (!ReadChar(c)) {
            // The unit stopped without ending the line: keep what came.
            buffer[stored] = '\0';
            return stored;
        }
        // "OK\r" stores "OK" and returns 3; the extra 1 tells a CR-ended line from one that
        // stopped.
        if (c == '\r') {
            buffer[stored] = '\0';
            return stored + 1;
        }
        // An LF is dropped wherever it appears, so the LF of a CR LF ending is left waiting and
        // dropped by the next call.
        if (c != '\n')
            buffer[stored++] = c;
    }
    // The loop fills all max slots and the terminator then overwrites the last: with max 4,
    // "ABCDE" stores "ABC", returns 4 and leaves E waiting.
    buffer[max - 1] = '\0';
    return max;
}

std::uint32_t TCommPort::InputCount()
{
    CheckOpen();
    std::uint32_t count = 0;
    if (int err = line_->InputCount(count))
        throw ECommError(ceStatus, static_cast<std::uint32_t>(err));
    return count;
}

bool PortAvailable(const TPortMap& map, const std::string& name)
{
    // Any exception from the map becomes false, keeping the promise never to throw.
    try {
        const std::optional<std::string> path = map.DevicePath(name);
        if (!path)
            return false;
        // A network address counts as available when it parses; no connection is tried.
        if (IsNetworkTarget(*path)) {
            TNetworkTarget target;
            return ParseNetworkTarget(*path, target);
        }
        struct stat st {};
        // Only a character device at the path counts; a regular file or a missing path answers
        // false.
        return ::stat(path->c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    } catch (...) {
        return false;
    }
}
