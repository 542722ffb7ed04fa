#pragma once
// The numbers a read-out shows as text, for the outputs that carry numbers
// beside the texts (JSON, metrics).

#include <optional>
#include <string>

#include "unit/UnitData.h"

// A text field shows either a number (an angle, a time, a count) or words
// (the function, the state, the turn direction, the firmware revision).
bool ShowsWords(const TTextField& field);

// The number a text shows: "12.5", "1,5" with a comma locale's separator,
// "3.250", the live angle's "  171.5 °"; none for "-.-" or any text that is
// not wholly a number.
std::optional<double> ShownNumber(std::string text);
