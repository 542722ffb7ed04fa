/*
 * Reaches real units over serial ports in two ways. ReadOut builds a fresh port and link for each
 * session, uploads the unit's data and closes them before it returns. The angle watch uses one
 * TWatchLine per unit name instead. WatchLineOf creates that line under the mutex on first use,
 * and the line stays until ReleasePort closes its link or the destructor closes every line.
 */
#include "gateway/LinkReader.h"

#include <chrono>
#include <thread>

struct TLinkReader::TWatchLine {
    // Port is declared before Link, so it is built and set up first; Link holds a reference to it.
    explicit TWatchLine(std::shared_ptr<const TPortMap> map) : Port(std::move(map)) { SetUnitLineSettings(Port); }
    TCommPort Port;
    // A watch line's waits are plain sleeps that no stop request can cut short.
    TUnitLink Link{Port, [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
    bool Named = false;
};

TLinkReader::TLinkReader(std::shared_ptr<const TPortMap> map) : map_(std::move(map)) {}

TLinkReader::~TLinkReader()
{
    for (auto& [name, line] : watchLines_)
        line->Link.Close();
}

TSessionResult TLinkReader::ReadOut(const TInventoryUnit& unit, TSessionControl& control)
{
    TCommPort port(map_);
    SetUnitLineSettings(port);
    // The unit's waits, cut short when the session is told to stop.
    TUnitLink link(port, [&control](unsigned ms) {
        // Sleeps in slices of at most 10 ms so a stop is noticed quickly. A 35 ms wait runs as 10,
        // 10, 10 and 5 ms.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!control.StopRequested()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= end)
                break;
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(10)));
        }
    });
    // The hook reaches the local link by reference, so it is installed only around Open and Upload
    // and cleared before the link goes out of scope.
    control.SetStopHook([&link] { link.RequestStop(); });
    TSessionResult result;
    TDcb dcb;
    TLinkResult failed = link.Open(unit.Port, dcb);
    if (!failed) {
        failed = link.Upload(result.Data,
                             [&control](int percent, const std::string& step) { control.Progress(percent, step); });
        // Only the connection check fails as CommunicationFailed: any later
        // failure means the unit had answered.
        result.Answered = !failed || failed->Kind != TUnitErrorKind::CommunicationFailed;
    }
    control.SetStopHook({});
    link.Close();
    if (failed) {
        result.Error = *failed;
        return result;
    }
    // Location and description come from the inventory, not from the unit, and are marked as
    // reached.
    result.Data.Location = unit.Location;
    result.Data.Description = unit.Description;
    result.Data.Reached.Location = result.Data.Reached.Description = true;
    result.Succeeded = true;
    return result;
}

TLinkReader::TWatchLine& TLinkReader::WatchLineOf(const TInventoryUnit& unit)
{
    std::lock_guard lock(mutex_);
    // operator[] inserts an empty pointer for a new name. The map's nodes do not move, so the
    // returned reference stays valid after the lock is released.
    auto& line = watchLines_[unit.Name];
    if (!line)
        line = std::make_unique<TWatchLine>(map_);
    return *line;
}

std::optional<double> TLinkReader::ReadAngle(const TInventoryUnit& unit)
{
    TWatchLine& line = WatchLineOf(unit);
    if (!line.Named) {
        // The angle reading opens the port by the name it holds, without the
        // open's modem-line sequence; the first reading opens it fully once.
        TDcb dcb;
        // A failed first open leaves Named false, so the next reading tries the full open again.
        if (line.Link.Open(unit.Port, dcb))
            return std::nullopt;
        line.Link.Close();
        line.Named = true;
    }
    double degrees = 0;
    if (line.Link.ReadAngle(degrees))
        return std::nullopt;
    return degrees;
}

void TLinkReader::ReleasePort(const TInventoryUnit& unit) { WatchLineOf(unit).Link.Close(); }
