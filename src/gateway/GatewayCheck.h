#pragma once
// quadrelix-gateway --check: the configuration as the service would take it,
// tried without starting it. Reads the inventory, says what each unit's port
// is on this machine and whether it opens, looks up the serial servers'
// hosts, and connects to the broker once with the gateway's settings. It
// publishes nothing, keeps no history and changes no file.

#include <iosfwd>
#include <string>

#include "gateway/GatewayConfig.h"
#include "serial/PortMap.h"

// One line an item on `out`: "ITEM: ok: WHAT" or "ITEM: problem: WHY".
// Answers 0 when every item is usable, kExitUsage (2) when one is not.
int CheckGatewaySetup(const TGatewayConfig& config, const std::string& configFile, std::ostream& out,
                      const TPortMap& map = TPortMap{});
