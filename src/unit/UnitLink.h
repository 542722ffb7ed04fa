#pragma once
// The link to the turning unit over one serial port: the open with its
// modem-line sequence, the echo-checked exchange, the connection check, the
// upload into a record and one angle reading. Every failure comes back as one
// TUnitError; the waits go through the caller's wait function (the desktop's
// keeps its windows painted, the command's is a plain sleep). No Qt here.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/TCommPort.h"
#include "unit/UnitData.h"
#include "unit/UnitError.h"

// ReplyBuffer capacities: the longest reply of the exchange plus the terminator.
inline constexpr std::size_t ShortReplySize = 100;
inline constexpr std::size_t ListReplySize = 1201;

// Empty on success, else what went wrong.
using TLinkResult = std::optional<TUnitError>;
// Waits ms milliseconds; may return early once a stop was requested.
using TWaitFunction = std::function<void(unsigned ms)>;
// The progress after each step, 0 ... 100, with the step that comes next
// (the command without CR LF, as UploadStepAt names it; empty at the end).
using TProgressFunction = std::function<void(int percent, const std::string& step)>;

class TUnitLink {
public:
    TUnitLink(TCommPort& port, TWaitFunction wait);
    TUnitLink(const TUnitLink&) = delete;
    TUnitLink& operator=(const TUnitLink&) = delete;

    TCommPort& Port() { return port_; }

    // Ends what runs at its next step with an Interrupted error, and every
    // later call until ClearStop(). Safe from a signal handler.
    void RequestStop() { stop_.store(true); }
    void ClearStop() { stop_.store(false); }
    bool StopRequested() const { return stop_.load(); }

    // Names the port and opens it, DTR and RTS on, then RTS off; dcb is the
    // working copy of the line settings and ends with DTR on and RTS off. A
    // port that fails after it opened is closed again: left open it would
    // stay locked to us. Errors are CannotOpenPort with the reason.
    TLinkResult Open(const std::string& portName, TDcb& dcb);
    // Closes the port; a failing close counts as closed (the device has been
    // given back either way).
    void Close() noexcept;

    // The buffer holds the command on entry and the reply on return: "?"
    // when the echo check failed, the refusal as the unit sent it, else the
    // reply (an empty reply is an answer). The port stays as it was. Errors
    // are UploadError. Exchange needs ShortReplySize, ExchangeList ListReplySize.
    TLinkResult Exchange(char* buffer);
    TLinkResult ExchangeList(char* buffer);

    // "com_check" answered with "COM_OK" anywhere in the reply: the port
    // stays open. Otherwise it is closed: UploadError when the exchange
    // itself failed, CommunicationFailed when the unit answered otherwise.
    TLinkResult CheckConnection();

    // The discovery's try of one port: open, a pause, the check. The port
    // stays open only when the unit answered.
    TLinkResult Probe(const std::string& portName, TDcb& dcb);

    // From the open port to the end: the pause, the check, the firmware
    // revision and the ten lists with their pauses, decoded into data (what
    // was decoded before a failure stays there). The port is closed on every
    // way out. A failed check is CommunicationFailed, every later failure
    // UploadError. Counters are written with the decimal separator given.
    TLinkResult Upload(TUnitData& data, const TProgressFunction& progress, std::string_view decimalSeparator = ".");

    // One "angle" exchange: opens the port if it is closed (with the settings
    // it holds, no modem-line sequence), asks, and closes it again whatever
    // happens. degrees is the reply read as a number, in tenths of a degree
    // turned into degrees.
    TLinkResult ReadAngle(double& degrees);

    // Why an ECommError happened, for the operator: its own reason, or what
    // failed and the system's word for it.
    std::string ReasonOf(const ECommError& error) const;

private:
    TLinkResult RunExchange(char* buffer, unsigned pauseMs, bool list);
    TLinkResult SendEchoed(char* buffer);
    TLinkResult Wait(unsigned ms);
    TLinkResult FetchFirmware(char* buffer, TUnitData& data);
    TLinkResult FetchLists(char* buffer, TUnitData& data, const TProgressFunction& progress,
                           std::string_view decimalSeparator);
    TUnitError Stopped() const;
    TUnitError Failure(TUnitErrorKind kind, const std::string& what) const;

    TCommPort& port_;
    TWaitFunction wait_;
    std::atomic<bool> stop_{false};
};

// The line settings the unit speaks: 9600 baud, even parity, 8 data bits,
// one stop bit. Stored only: the port must be closed.
void SetUnitLineSettings(TCommPort& port);

// "COM1" ... "COM16" where a port exists, in order.
std::vector<std::string> AvailablePorts(const TPortMap& map);

// Probes the ports in order until the unit answers on one and answers its
// name, or empty. tried hears every port's outcome; the port is closed at the
// end either way.
std::string FindUnit(TUnitLink& link, TDcb& dcb, const std::vector<std::string>& ports,
                     const std::function<void(const std::string& name, const TLinkResult& result)>& tried);
