/*
 * Builds the --list-ports table. Each available port is probed and closed in turn, and its row
 * records the device (with any link target) and whether the unit answered, plus the Port menu's
 * facts. If the links directory passes IsTrustedLinksDir, COM links that lead to no listed port
 * are added and all rows are sorted by number. The rows are printed with the device column padded
 * to the widest entry. A stop request between probes ends the listing through fail, and no table
 * is printed.
 */
#include "readout/PortList.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "readout/Messages.h"
#include "readout/ProgressLine.h"
#include "serial/PortDiagnosis.h"
#include "unit/SystemTexts.h"

namespace {

struct TRow {
    std::string Name, Device, Status;
};

// Where the port leads: a port link shows its target.
std::string DeviceOf(const TPortMap& map, const std::string& name)
{
    // A name without a device path gives an empty string; is_symlink then reports false, and the
    // device column stays empty.
    std::string device = map.DevicePath(name).value_or(std::string());
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable path from throwing; the link target is
    // appended only when read_symlink succeeded.
    if (std::filesystem::is_symlink(device, ec)) {
        const auto target = std::filesystem::read_symlink(device, ec);
        if (!ec)
            device += " -> " + target.string();
    }
    return device;
}

std::string StatusOf(const TPortMap& map, const std::string& name, bool answered)
{
    std::string status = answered ? "unit found" : "no unit answered";
    // What the Port menu says of the port, one fact a line.
    std::string about;
    // Newlines become "; " so the status stays on one line; for example "a\nb" gives "a; b".
    for (char c : DescribePort(map, name).About)
        about += c == '\n' ? std::string("; ") : std::string(1, c);
    if (!about.empty())
        status += "  (" + about + ")";
    return status;
}

// Links in the port-links directory that lead nowhere hold no port; named,
// they explain a missing number.
void AddDeadLinks(const TPortMap& map, const std::vector<std::string>& ports, std::vector<TRow>& rows)
{
    const std::string links = map.LinksDir();
    // When the directory is rejected, no dead links are added and the rows also stay in probe
    // order, unsorted.
    if (!IsTrustedLinksDir(links))
        return;
    // Only COM1 to COM16 are checked, and names already probed are skipped.
    for (int n = 1; n <= 16; ++n) {
        const std::string name = "COM" + std::to_string(n);
        if (std::find(ports.begin(), ports.end(), name) != ports.end())
            continue;
        const std::string link = links + "/" + name;
        std::error_code ec;
        if (!std::filesystem::is_symlink(link, ec))
            continue;
        const auto target = std::filesystem::read_symlink(link, ec);
        rows.push_back({name, link + " -> " + target.string(), "no device there"});
    }
    // Rows are ordered by the number after the three-letter prefix, so COM2 comes before COM10,
    // not after it as a text sort would put it.
    std::sort(rows.begin(), rows.end(),
              [](const TRow& a, const TRow& b) { return std::stoi(a.Name.substr(3)) < std::stoi(b.Name.substr(3)); });
}

int PrintRows(const std::vector<TRow>& rows)
{
    // The widest device text sets the column width, so every status starts in the same column.
    std::size_t width = 0;
    for (const TRow& row : rows)
        width = std::max(width, row.Device.size());
    for (const TRow& row : rows)
        std::printf("%-6s%-*s  %s\n", row.Name.c_str(), int(width), row.Device.c_str(), row.Status.c_str());
    // printf results are not checked one by one; a write failure surfaces at the flush.
    if (std::fflush(stdout) != 0) {
        PrintError(SystemText::CannotWriteFile, std::string("standard output: ") + std::strerror(errno));
        return ExitCodeOf(TUnitErrorKind::CannotWriteFile);
    }
    return 0;
}

}  // namespace

int ListPorts(TUnitLink& link, TDcb& dcb, TProgressLine& progress, const std::function<int(const TUnitError&)>& fail)
{
    const TPortMap& map = link.Port().PortMap();
    const std::vector<std::string> ports = AvailablePorts(map);
    if (ports.empty())
        return fail({TUnitErrorKind::NoPort, 0, {}});
    std::vector<TRow> rows;
    for (const std::string& name : ports) {
        progress.Note("Asking the unit on " + name + " ...");
        // An empty result means the unit answered, hence !result as the answered flag below.
        const TLinkResult result = link.Probe(name, dcb);
        // Each port is closed before the next is probed, and the stop request is checked after
        // every probe.
        link.Close();
        if (link.StopRequested())
            return fail({TUnitErrorKind::Interrupted, 0, {}});
        rows.push_back({name, DeviceOf(map, name), StatusOf(map, name, !result)});
    }
    // The progress line is cleared first, so the table does not start on a half-drawn line.
    progress.Clear();
    AddDeadLinks(map, ports, rows);
    return PrintRows(rows);
}
