#pragma once
// One unit's try over the link: a port of its own, the open, the upload into
// a record. Safe to run in many threads at once: nothing here is shared.

#include <memory>
#include <string>

#include "fleet/Fleet.h"
#include "serial/PortMap.h"

// The session of quadrelix-readout --inventory: opens the unit's port (COMn,
// a device path or a network address), uploads, and names the record after
// the inventory's location and description. Counters are written with the
// decimal separator given, as the single read-out writes them.
TSession LinkSession(std::shared_ptr<const TPortMap> map, std::string decimalSeparator = ".");
