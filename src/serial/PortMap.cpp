/*
 * Maps the names COM1 to COM16 to a device path or a network port by building a fresh table on
 * every lookup. BuildTable first fills each number from the link of that name in the port-links
 * directory, but only when IsTrustedLinksDir accepts the directory. It then gives the numbers
 * still free, in ascending order, to real UARTs among ttyS, then ttyUSB, then ttyACM, each listed
 * in numeric order. ComPortNumber and PortNameAsWritten check names. TPortMap keeps only its
 * roots, so a plug-in or unplug shows at the next DevicePath call.
 */
#include "serial/PortMap.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "serial/NetworkAddress.h"
#include "serial/PortFacts.h"

namespace {

using TPortTable = std::array<std::string, kComPortCount + 1>;  // [n]: device of "COMn"; [0] unused

// The entries <prefix><digits> of dir, in numeric order.
std::vector<std::string> NumberedEntries(const std::string& dir, std::string_view prefix)
{
    // The number is kept beside the name so that sorting compares numbers: ttyS2 comes before
    // ttyS10, which plain string order would reverse.
    std::vector<std::pair<unsigned long, std::string>> found;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            // Skips names that are only the prefix or do not begin with it.
            if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
                continue;
            const std::string_view digits = name.substr(prefix.size());
            unsigned long n = 0;
            // from_chars takes no leading blanks or '+', and a number too large for unsigned long
            // fails with result_out_of_range; both kinds of name are skipped.
            const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            // Trailing characters after the digits, as in "ttyS1x", also exclude the entry.
            if (ec != std::errc{} || p != digits.data() + digits.size())
                continue;
            found.emplace_back(n, std::string(name));
        }
        ::closedir(d);
    }
    // Pairs sort by number first; names with the same value, such as "ttyS1" and "ttyS01", then
    // sort by name.
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& f : found)
        names.push_back(std::move(f.second));
    return names;
}

// The 8250 driver registers ports that have no UART behind them; their type
// is unknown. sysfs tells without touching the port. Only where it does not,
// ask the driver: opening with O_NONBLOCK neither waits for carrier nor
// changes the line settings.
bool IsRealUart(const TPortRoots& roots, const std::string& name)
{
    // Reading the type file does not open the device, so a port that does not answer cannot block
    // the listing.
    std::ifstream typeFile(roots.Sys + "/class/tty/" + name + "/type");
    if (typeFile) {
        int type = PORT_UNKNOWN;
        typeFile >> type;
        // A file that does not hold a number fails the read and counts as not a UART.
        return typeFile && type != PORT_UNKNOWN;
    }
    // Reached only when sysfs has no type file. When the open fails, for lack of permission or
    // because the node is gone, the port is left out.
    const int fd = ::open((roots.Dev + "/" + name).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    serial_struct info{};
    // When TIOCGSERIAL fails, the device does not answer as a serial driver and is left out as
    // well.
    const bool real = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return real;
}

// The text of a symbolic link that names a network port ("rfc2217://...",
// "tcp://..."); empty for anything else.
std::string NetworkLinkTarget(const std::string& link)
{
    std::string text = PortFacts::LinkTarget(link);
    return IsNetworkTarget(text) ? text : std::string();
}

TPortTable BuildTable(const TPortRoots& roots)
{
    TPortTable table;
    const std::string links = roots.Links.empty() ? DefaultPortLinksDir() : roots.Links;
    // With an untrusted directory, every number comes from the system's devices and no link is
    // followed.
    if (IsTrustedLinksDir(links)) {
        for (int n = 1; n <= kComPortCount; ++n) {
            const std::string link = links + "/" + ComPortName(n);
            // A link may name a network port instead of a device.
            if (std::string url = NetworkLinkTarget(link); !url.empty()) {
                // A network URL names no local file, so it is kept without an existence check.
                table[n] = std::move(url);
                continue;
            }
            struct stat st {};
            // A link whose device is gone (a simulator that died) holds no number.
            if (::stat(link.c_str(), &st) == 0)
                table[n] = link;
        }
    }

    // The push order sets the priority: every real ttyS comes before any ttyUSB, and every ttyUSB
    // before any ttyACM.
    std::vector<std::string> devices;
    for (const std::string& name : NumberedEntries(roots.Dev, "ttyS")) {
        if (IsRealUart(roots, name))
            devices.push_back(roots.Dev + "/" + name);
    }
    for (const char* prefix : {"ttyUSB", "ttyACM"}) {
        for (const std::string& name : NumberedEntries(roots.Dev, prefix))
            devices.push_back(roots.Dev + "/" + name);
    }

    auto next = devices.begin();
    // Devices fill only free slots. For example, with links at COM1 and COM3 and the devices ttyS0
    // and ttyUSB0, COM2 gets ttyS0 and COM4 gets ttyUSB0. Devices left over after COM16 get no
    // name.
    for (int n = 1; n <= kComPortCount && next != devices.end(); ++n) {
        if (table[n].empty())
            table[n] = *next++;
    }
    return table;
}

}  // namespace

std::string ComPortName(int number) { return "COM" + std::to_string(number); }

int ComPortNumber(std::string_view name)
{
    // Rejects "COM" alone, lowercase, and a leading zero such as "COM0" or "COM07", so every
    // number has one spelling.
    if (name.size() < 4 || name.substr(0, 3) != "COM" || name[3] == '0')
        return 0;
    int n = 0;
    const char* end = name.data() + name.size();
    const auto [p, ec] = std::from_chars(name.data() + 3, end, n);
    // from_chars accepts a minus sign, so "COM-1" parses to -1 and is rejected here, as is
    // "COM17".
    if (ec != std::errc{} || p != end || n < 1 || n > kComPortCount)
        return 0;
    return n;
}

std::string DefaultPortLinksDir()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base;
    // An unset, empty or relative XDG_RUNTIME_DIR is ignored.
    if (runtime && runtime[0] == '/') {
        base = runtime;
    } else {
        // Falls back to a directory named by the user's uid, so each user gets a separate one.
        base = "/tmp/quadrelix-" + std::to_string(::getuid());
    }
    return base + "/quadrelix/ports";
}

bool IsTrustedLinksDir(const std::string& dir)
{
    struct stat st {};
    // lstat does not follow a final symlink, so a link to a directory fails S_ISDIR below.
    if (::lstat(dir.c_str(), &st) != 0)
        return false;
    // Compares with the effective uid and refuses any group or other write bit. For example, mode
    // 0775 is rejected and 0755 or 0700 is accepted.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool IsDirectPortName(std::string_view name) { return name.starts_with('/') || IsNetworkTarget(name); }

std::optional<std::string> PortNameAsWritten(const std::string& value, std::string& problem)
{
    // An absolute path is taken as written, without checking that it exists.
    if (value.starts_with('/'))
        return value;
    if (IsNetworkTarget(value)) {
        TNetworkTarget target;
        // A name with a network prefix but a malformed address gets its own message instead of
        // falling through to the COM check.
        if (ParseNetworkTarget(value, target))
            return value;
        problem = "\"" + value + "\" is not a network port; use rfc2217://HOST:PORT or tcp://HOST:PORT";
        return std::nullopt;
    }
    // The prefix is checked without regard to case, so "com3" comes back as "COM3".
    const bool prefixed = value.size() >= 4 && (value[0] == 'C' || value[0] == 'c') &&
                          (value[1] == 'O' || value[1] == 'o') && (value[2] == 'M' || value[2] == 'm');
    int n = 0;
    // As in ComPortNumber, a leading zero is refused: "COM07" leaves n at 0 and ends with a
    // problem.
    if (prefixed && value[3] != '0') {
        const char* end = value.data() + value.size();
        const auto [p, ec] = std::from_chars(value.data() + 3, end, n);
        // Trailing text, as in "COM3x", resets n, so the name is reported as not a port name.
        if (ec != std::errc{} || p != end)
            n = 0;
    }
    // "COM17" parses but lies outside 1 to 16 and is reported too.
    if (n >= 1 && n <= kComPortCount)
        return ComPortName(n);
    problem = "\"" + value +
              "\" is not a port name; use COM1 to COM16, a device path such as /dev/ttyUSB0, or "
              "rfc2217://HOST:PORT or tcp://HOST:PORT";
    return std::nullopt;
}

TPortMap::TPortMap(TPortRoots roots) : roots_(std::move(roots)) {}

// Uses the same default rule as BuildTable, so the directory shown is the one followed.
std::string TPortMap::LinksDir() const { return roots_.Links.empty() ? DefaultPortLinksDir() : roots_.Links; }

std::optional<std::string> TPortMap::DevicePath(std::string_view portName) const
{
    // A device path or a network address names its port itself.
    if (IsDirectPortName(portName))
        return std::string(portName);
    // BuildTable allocates strings and vectors, and any exception from it becomes nullopt, which
    // keeps the declared promise never to throw.
    try {
        const int n = ComPortNumber(portName);
        if (n == 0)
            return std::nullopt;
        // The table is rebuilt on every call: each lookup lists the directories anew, and no
        // result is cached.
        TPortTable table = BuildTable(roots_);
        if (table[n].empty())
            return std::nullopt;
        return std::move(table[n]);
    } catch (...) {
        return std::nullopt;  // out of memory while listing: no device
    }
}
