#pragma once
// The gateway's way to a real unit: a read-out is the fleet's session on
// the core's read-out of one unit; the watch keeps one port per unit and
// asks it for the angle.

#include <map>
#include <memory>
#include <mutex>

#include "gateway/Gateway.h"
#include "serial/PortMap.h"
#include "serial/TCommPort.h"
#include "unit/UnitLink.h"

class TLinkReader : public IUnitReader {
public:
    // Counters are written with the decimal separator given, as the desktop
    // and quadrelix-readout write them.
    TLinkReader(std::shared_ptr<const TPortMap> map, std::string decimalSeparator);
    ~TLinkReader() override;

    TSessionResult ReadOut(const TInventoryUnit& unit, TSessionControl& control) override;
    std::optional<double> ReadAngle(const TInventoryUnit& unit) override;
    void ReleasePort(const TInventoryUnit& unit) override;

private:
    struct TWatchLine;
    TWatchLine& WatchLineOf(const TInventoryUnit& unit);

    std::shared_ptr<const TPortMap> map_;
    std::string decimalSeparator_;
    std::mutex mutex_;  // the map of watch lines; each line is used by its watch alone
    std::map<std::string, std::unique_ptr<TWatchLine>> watchLines_;
};
