#pragma once
// What the machine tells about a port, gathered as plain facts: files of
// sysfs and /proc, links, the USB adapter above a tty. PortWording turns the
// facts into the operator's words. Internal to the serial library; no Qt.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "serial/PortDiagnosis.h"

namespace PortFacts {

// At most max bytes of a small file (sysfs, /proc); empty when unreadable.
std::string ReadSmallFile(const std::string& path, std::size_t max = 4096);
// A text from outside (a USB device's strings, a program's name) made safe
// to show: one line, printable, not overly long.
std::string CleanLine(std::string text, std::size_t max = 100);

bool IsSymlink(const std::string& path);
std::string LinkTarget(const std::string& path);
// The path with every link followed; empty when it leads nowhere.
std::string Canonical(const std::string& path);
std::string BaseName(const std::string& path);
bool StartsWith(const std::string& text, const std::string& prefix);

// A process id as text, blanks around it allowed; nullopt for anything else.
std::optional<long> ParsePid(std::string_view text);
bool ProcessLives(const TDiagnosisRoots& roots, long pid);

// The USB device above a tty in sysfs.
struct TUsbAdapter {
    std::string Maker;    // the manufacturer string; may be empty
    std::string Product;  // the product string; may be empty
    std::string Serial;   // the serial number; may be empty
    std::string Ids;      // "0403:6001"
};
std::optional<TUsbAdapter> UsbAdapterOf(const std::string& sysRoot, const std::string& ttyName);
// The kernel driver of a tty; empty when sysfs does not tell.
std::string DriverOf(const std::string& sysRoot, const std::string& ttyName);

}  // namespace PortFacts
