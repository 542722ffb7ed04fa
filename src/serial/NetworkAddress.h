#pragma once
// The address of a serial line on the network: "rfc2217://HOST:PORT" or
// "tcp://HOST:PORT". No Qt here.

#include <cstdint>
#include <string>
#include <string_view>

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
