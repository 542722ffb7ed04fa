#pragma once
// One unit's try as a session of the fleet: the core's read-out of one unit
// (a port of its own, the open, the upload into a record), stopped by the
// session's control. Safe to run in many threads at once: nothing here is
// shared.

#include <memory>
#include <string>

#include "fleet/Fleet.h"
#include "serial/PortMap.h"

// Reads the unit at its port (COMn, a device path or a network address) into
// a record named by the inventory's location and description, cut as the
// Project Information dialog cuts them. Counters are written with the
// decimal separator given, as the single read-out writes them.
TSessionResult ReadUnitSession(const std::shared_ptr<const TPortMap>& map, const std::string& decimalSeparator,
                               const TInventoryUnit& unit, TSessionControl& control);

// The same as a session function: quadrelix-readout --inventory and
// --format json.
TSession LinkSession(std::shared_ptr<const TPortMap> map, std::string decimalSeparator = ".");
