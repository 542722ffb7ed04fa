#pragma once
// Port names "COM1" ... "COM16" to serial devices on this machine.
//
// Order: a link of exactly that name in the port-links directory (trusted only
// when the directory belongs to the user and is not writable by group or
// others; the link names a device, or a network port "rfc2217://HOST:PORT" or
// "tcp://HOST:PORT", which then stands for the device), then the system's serial devices (real UARTs among ttyS, then
// ttyUSB, then ttyACM, each in numeric order) over the numbers that the links
// left free, in ascending order. No Qt here.

#include <optional>
#include <string>
#include <string_view>

// How many port names there are: "COM1" ... "COM16".
inline constexpr int kComPortCount = 16;

// "COM1" ... "COM16" for 1 ... 16; every port name is made here.
std::string ComPortName(int number);
// 1 ... 16 for "COM1" ... "COM16" exactly; 0 for every other name.
int ComPortNumber(std::string_view name);

struct TPortRoots {
    std::string Dev = "/dev";
    std::string Sys = "/sys";
    std::string Links;  // empty: DefaultPortLinksDir()
};

// <runtime>/quadrelix/ports, <runtime> being $XDG_RUNTIME_DIR, else /tmp/quadrelix-<uid>.
std::string DefaultPortLinksDir();

// Whether links in dir may be followed: a real directory (not a symlink)
// owned by this user and writable by nobody else.
bool IsTrustedLinksDir(const std::string& dir);

// A name that is a port by itself rather than one of COM1 ... COM16: an
// absolute device path, or a network port "rfc2217://..." or "tcp://...".
bool IsDirectPortName(std::string_view name);

// A port name as a person writes it (on the command line, in an inventory):
// COMn in any case, given back as "COMn"; an absolute device path; a
// well-formed network port. For anything else, nullopt and why in problem.
std::optional<std::string> PortNameAsWritten(const std::string& value, std::string& problem);

class TPortMap {
public:
    explicit TPortMap(TPortRoots roots = {});

    // The device path (or network port) for "COM1" ... "COM16", or the name
    // itself when IsDirectPortName; nullopt for any other name or a number
    // that maps to nothing. Never throws, changes
    // no port's settings, contacts no server.
    std::optional<std::string> DevicePath(std::string_view portName) const;

    const TPortRoots& Roots() const { return roots_; }
    // The port-links directory this map follows.
    std::string LinksDir() const;

private:
    TPortRoots roots_;
};
