#include "serial/NetworkAddress.h"

#include <algorithm>
#include <charconv>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

constexpr std::string_view kRfc2217 = "rfc2217://";
constexpr std::string_view kTcp = "tcp://";

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        // Only the text is lowered, and only ASCII letters; the prefixes are already lower case.
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != prefix[i])
            return false;
    }
    return true;
}

bool IsHostNameChar(char c)
{
    // There is no colon among these characters, so an IPv6 address without brackets is rejected.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

}  // namespace

std::string TNetworkTarget::Text() const
{
    // A colon can only come from the bracketed IPv6 form, so it marks IPv6: host "::1" with port
    // 502 gives "[::1]:502".
    const bool v6 = Host.find(':') != std::string::npos;
    return (v6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

bool IsNetworkTarget(std::string_view target)
{
    return StartsWithNoCase(target, kRfc2217) || StartsWithNoCase(target, kTcp);
}

bool ParseNetworkTarget(std::string_view target, TNetworkTarget& out)
{
    TNetworkTarget parsed;
    std::string_view rest;
    if (StartsWithNoCase(target, kRfc2217)) {
        parsed.Protocol = TNetworkTarget::TProtocol::Rfc2217;
        rest = target.substr(kRfc2217.size());
    } else if (StartsWithNoCase(target, kTcp)) {
        parsed.Protocol = TNetworkTarget::TProtocol::RawTcp;
        rest = target.substr(kTcp.size());
    } else {
        return false;
    }
    // A trailing slash is what a URL often carries; nothing else may follow.
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);

    std::string_view host, port;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        // The "]" must be followed directly by ":" and at least one more character for the port.
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return false;
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
        in6_addr address{};
        if (host.empty() || ::inet_pton(AF_INET6, std::string(host).c_str(), &address) != 1)
            return false;
    } else {
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos)
            return false;
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (host.empty() || host.size() > 253 || !std::all_of(host.begin(), host.end(), IsHostNameChar))
            return false;
    }
    unsigned number = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    // from_chars must consume the whole port, so "502x" fails, and so does "0" or "70000", which
    // are outside the range.
    if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || number < 1 || number > 65535)
        return false;
    parsed.Host = std::string(host);
    parsed.Port = static_cast<std::uint16_t>(number);
    // out is only changed here, so a failed parse leaves the caller's target as it was.
    out = std::move(parsed);
    return true;
}
