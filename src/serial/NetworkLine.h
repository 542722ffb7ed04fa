#pragma once
// A serial line on a serial device server: RFC 2217 (Telnet with the
// COM-PORT-OPTION, which carries the line settings, the modem lines and the
// purge) or raw TCP (bytes only; the line settings are the server's own).
// The same operations, timeouts and error numbers as a local tty. No Qt here.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "serial/SerialLine.h"

struct TNetworkTarget {
    enum class TProtocol : std::uint8_t { Rfc2217, RawTcp };
    TProtocol Protocol = TProtocol::Rfc2217;
    std::string Host;  // a name, an IPv4 address, or an IPv6 address without its brackets
    std::uint16_t Port = 0;

    // "HOST:PORT", an IPv6 address in brackets.
    std::string Text() const;
};

// Whether the target names a network port at all ("rfc2217://", "tcp://"),
// well-formed or not.
bool IsNetworkTarget(std::string_view target);

// "rfc2217://HOST:PORT" or "tcp://HOST:PORT": HOST a host name, an IPv4
// address or an IPv6 address in brackets, PORT 1 ... 65535. False for
// anything else.
bool ParseNetworkTarget(std::string_view target, TNetworkTarget& out);

// How long the network line waits for the other side.
struct TNetworkBounds {
    int ConnectMs = 2000;     // name lookup and connection together
    int AnswerMs = 1000;      // the Telnet negotiation, and each acknowledgement of line settings
    int ModemAnswerMs = 100;  // a modem-line or flow-control change: its acknowledgement may never come
    int PurgeAnswerMs = 200;  // a purge: so that nothing sent before it counts as new
};

// Connects (and for RFC 2217 negotiates the option and binary mode). On
// failure answers the errno value with a reason that names host and port.
int OpenNetworkLine(const TNetworkTarget& target, std::unique_ptr<TSerialLine>& line, std::string& reason,
                    const TNetworkBounds& bounds = {});
