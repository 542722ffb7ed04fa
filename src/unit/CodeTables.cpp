/*
 * Maps the unit's numeric state and function codes to the texts the operator reads, and turns
 * histogram slot numbers into labels and seconds. The Function box's colour is found by running
 * the function-code table backwards, so each text and its colour come from one switch.
 */
#include "unit/CodeTables.h"

#include <array>

#include "unit/UnitData.h"

std::string StateCodeText(int code)
{
    // Code 1 has no text, and 13 reads as 10: that is what the unit's
    // documentation gives for them.
    static constexpr std::array<const char*, 18> texts = {
        "Init",
        "",
        "Moving aborted",
        "Moving stopped",
        "Moving manual",
        "In Position",
        "In Position stopped",
        "Overrun forward",
        "Overrun backward",
        "Moving forward",
        "Moving backward",
        "Braking forward",
        "Braking backward",
        "Moving backward",
        "Wrong Dir. forw.",
        "Wrong Dir. backw.",
        "Secure State",
        "Both Inputs On",
    };
    // A negative code or one past the last entry (17) gives an empty text, the same as code 1.
    if (code < 0 || code >= int(texts.size()))
        return {};
    return texts[std::size_t(code)];
}

TFunctionCode FunctionCodeEntry(int code)
{
    switch (code) {
    case 0: return {"Standard 1 Turn Reverse", clWhite};
    case 1: return {"Standard 1 Turn Forward", clWhite};
    case 2: return {"Special 1/2 Turn Reverse", clYellow};
    default: return {"undefined", clRed};
    }
}

TColor FunctionColor(std::string_view text)
{
    // -1 reaches the default case, so "undefined" maps to red; a code added to FunctionCodeEntry
    // must be added here too, or its text falls through to white.
    for (int code : {0, 1, 2, -1}) {
        const TFunctionCode entry = FunctionCodeEntry(code);
        if (text == entry.Text)
            return entry.Color;
    }
    return clWhite;
}

std::string CycleSlotLabel(int slot, TSlotLabel where)
{
    if (slot == 0)
        return "<= 1.5 sec";
    if (slot == CycleSlotCount - 1)
        return where == TSlotLabel::Window ? ">= 10 sec" : ">= 10.0 sec";
    // (slot + 15) tenths of a second: exact in integers.
    const int tenths = slot + 15;
    // Slot 1 gives 16 tenths, "1.6 sec"; slot 84 gives 99 tenths, "9.9 sec".
    std::string label = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " sec";
    // Only the window's form is indented, by three blanks.
    return where == TSlotLabel::Window ? "   " + label : label;
}

double CycleSlotSeconds(int slot)
{
    // Divided, not multiplied by 0.1, so that 16 tenths is the double nearest 1.6.
    return (slot + 15) / 10.0;
}
