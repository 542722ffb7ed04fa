#include "gateway/LinkReader.h"

#include "fleet/LinkSession.h"

#include <chrono>
#include <thread>

struct TLinkReader::TWatchLine {
    explicit TWatchLine(std::shared_ptr<const TPortMap> map) : Port(std::move(map)) { SetUnitLineSettings(Port); }
    TCommPort Port;
    TUnitLink Link{Port, [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
    bool Named = false;
};

TLinkReader::TLinkReader(std::shared_ptr<const TPortMap> map, std::string decimalSeparator)
    : map_(std::move(map)), decimalSeparator_(std::move(decimalSeparator))
{}

TLinkReader::~TLinkReader()
{
    for (auto& [name, line] : watchLines_)
        line->Link.Close();
}

TSessionResult TLinkReader::ReadOut(const TInventoryUnit& unit, TSessionControl& control)
{
    return ReadUnitSession(map_, decimalSeparator_, unit, control);
}

TLinkReader::TWatchLine& TLinkReader::WatchLineOf(const TInventoryUnit& unit)
{
    std::lock_guard lock(mutex_);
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
