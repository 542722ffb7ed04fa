#pragma once
// The read-out as JSON: every field, lamp and angle list under its stable
// lower-case key (UnitData.h's tables) with its caption and control name
// beside it, a number as a JSON number beside the text the window shows, and
// the cycle-time histogram with the slots' labels. The keys are listed in
// quadrelix-readout(1) and checked by tests/publish/readout.schema.json.

#include <string>
#include <string_view>
#include <vector>

#include "publish/ReadoutOutcome.h"
#include "unit/UnitData.h"

// Indented for people and files (ends with a line feed); one line without a
// line end for a message (MQTT tools show one message as one line).
enum class TJsonLayout { Indented, OneLine };

// JSON text of a string: valid UTF-8 (other bytes become U+FFFD), quotes,
// backslashes and control characters escaped.
std::string JsonQuoted(std::string_view text);

// JSON text of a number: the value at the 15 significant digits the data
// file keeps, in the shortest form that reads back as it (an angle decoded as
// 87 * 0.1 is 8.7, not 8.700000000000001); null for infinity and NaN, which
// JSON cannot hold.
std::string JsonNumber(double value);

// The record alone, as one JSON object.
std::string UnitDataJson(const TUnitData& data, TJsonLayout layout = TJsonLayout::Indented);

// One unit's outcome: name, port, location, "succeeded" or "failed", the
// failure (kind, message, system error, reason) or null, tries, seconds, the
// time it finished and the record (null when it failed).
std::string OutcomeJson(const TReadoutOutcome& outcome, TJsonLayout layout = TJsonLayout::Indented);

// An inventory's outcomes: {"units": [...]}, in the inventory's order.
std::string InventoryJson(const std::vector<TReadoutOutcome>& outcomes);
