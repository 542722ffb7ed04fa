// The unit's code tables as the operator reads them, and the slot labels.

#include <gtest/gtest.h>

#include "unit/CodeTables.h"
#include "unit/UnitData.h"

TEST(CodeTables, FunctionColourOfAText)
{
    // What a file's Function line gives the box: the colour an upload gives
    // the same text; any other text stays white.
    const struct {
        const char* Text;
        TColor Color;
    } cases[] = {
        {"Standard 1 Turn Reverse", clWhite},  {"Standard 1 Turn Forward", clWhite},
        {"Special 1/2 Turn Reverse", clYellow}, {"undefined", clRed},
        {"special 1/2 turn reverse", clWhite},  {"", clWhite},
        {"undefined ", clWhite},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FunctionColor(c.Text), c.Color) << c.Text;
    for (int code : {-1, 0, 1, 2, 3})
        EXPECT_EQ(FunctionColor(FunctionCodeEntry(code).Text), FunctionCodeEntry(code).Color) << code;
}

TEST(CodeTables, CycleSlotLabels)
{
    const struct {
        int Slot;
        const char* Window;
        const char* Written;
    } cases[] = {
        {0, "<= 1.5 sec", "<= 1.5 sec"},   {1, "   1.6 sec", "1.6 sec"},   {4, "   1.9 sec", "1.9 sec"},
        {5, "   2.0 sec", "2.0 sec"},      {84, "   9.9 sec", "9.9 sec"}, {85, ">= 10 sec", ">= 10.0 sec"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CycleSlotLabel(c.Slot, TSlotLabel::Window), c.Window) << c.Slot;
        EXPECT_EQ(CycleSlotLabel(c.Slot, TSlotLabel::Written), c.Written) << c.Slot;
    }
}
