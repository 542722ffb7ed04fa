#include "fleet/LinkSession.h"

#include "unit/UnitReadout.h"

TSessionResult ReadUnitSession(const std::shared_ptr<const TPortMap>& map, const std::string& decimalSeparator,
                               const TInventoryUnit& unit, TSessionControl& control)
{
    TUnitReadout readout(map);
    control.SetStopHook([&readout] { readout.RequestStop(); });
    TReadoutResult read =
        readout.Run({unit.Port, unit.Location, unit.Description, decimalSeparator},
                    [&control](int percent, const std::string& step) { control.Progress(percent, step); });
    // Cleared before the read-out goes: no stop is on its way into it then.
    control.SetStopHook({});
    TSessionResult result;
    result.Succeeded = !read.Error;
    result.Answered = read.Answered;
    if (read.Error)
        result.Error = *read.Error;
    else
        result.Data = std::move(read.Data);
    return result;
}

TSession LinkSession(std::shared_ptr<const TPortMap> map, std::string decimalSeparator)
{
    return [map, decimalSeparator](const TInventoryUnit& unit, TSessionControl& control) {
        return ReadUnitSession(map, decimalSeparator, unit, control);
    };
}
