#pragma once
// The unit's state and function codes as the operator reads them, and the
// labels of the cycle-time slots. Texts are UTF-8.

#include <string>
#include <string_view>

#include "common/Colors.h"

// The text of a state code; codes without a meaning give an empty text.
std::string StateCodeText(int code);
// The state code that means the unit went into its secure state.
inline constexpr int SecureStateCode = 16;

struct TFunctionCode {
    const char* Text;
    TColor Color;  // background of the Function box
};
// Codes the unit does not know read "undefined" on red.
TFunctionCode FunctionCodeEntry(int code);
// The Function box's background for a text as shown: the colour the code
// with that text has; any other text (typed into a file) stays white.
TColor FunctionColor(std::string_view text);

// Where a slot label stands: the window's table indents the tenths and writes
// the last slot ">= 10 sec"; the data file and the report do neither.
enum class TSlotLabel { Window, Written };
// The label of histogram slot 0 ... 85.
std::string CycleSlotLabel(int slot, TSlotLabel where);
// The time a slot's label names, in seconds: 1.5 for "<= 1.5 sec" (that time
// and less), 1.6 ... 9.9, then 10 for ">= 10.0 sec" (that time and more).
double CycleSlotSeconds(int slot);
