#pragma once
// A serial line on a serial device server: RFC 2217 (Telnet with the
// COM-PORT-OPTION, which carries the line settings, the modem lines and the
// purge) or raw TCP (bytes only; the line settings are the server's own).
// The same operations, timeouts and error numbers as a local tty. No Qt here.

#include <memory>
#include <string>

#include "serial/NetworkAddress.h"
#include "serial/SerialLine.h"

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
