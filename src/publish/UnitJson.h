#pragma once
// The read-out as JSON: every field of the record by its control's name, the
// lamps as booleans with their captions, the four angle series and the
// cycle-time histogram with the slots' labels. The field names are listed in
// quadrelix-readout(1) and checked by tests/publish/readout.schema.json.

#include <string>
#include <string_view>
#include <vector>

#include "publish/ReadoutOutcome.h"
#include "unit/UnitData.h"

// JSON text of a string: valid UTF-8 (other bytes become U+FFFD), quotes,
// backslashes and control characters escaped.
std::string JsonQuoted(std::string_view text);

// The record alone, as one JSON object.
std::string UnitDataJson(const TUnitData& data);

// One unit's outcome: name, port, location, "succeeded" or "failed", the
// failure (kind, message, system error, reason) or null, tries, seconds, the
// time it finished and the record (null when it failed).
std::string OutcomeJson(const TReadoutOutcome& outcome);

// An inventory's outcomes: {"units": [...]}, in the inventory's order.
std::string InventoryJson(const std::vector<TReadoutOutcome>& outcomes);
