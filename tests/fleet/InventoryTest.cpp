// The inventory file: what an operator writes is read as meant, and what
// cannot be meant is refused with its line.

#include <gtest/gtest.h>

#include "fleet/Inventory.h"

TEST(Inventory, ReadsUnitsWithTheirDefaults)
{
    const auto units = ParseInventory("# plant north\n"
                                      "press-1;COM3;Hall 2;Clamp station; second shift\r\n"
                                      "\n"
                                      "  press-2 ; /dev/ttyUSB0   # behind the cabinet\n"
                                      "press-3;rfc2217://10.0.0.7:4001;;\n"
                                      "press-4;tcp://[::1]:4002;Hall 3\n");
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(units[0].Name, "press-1");
    EXPECT_EQ(units[0].Port, "COM3");
    EXPECT_EQ(units[0].Location, "Hall 2");
    EXPECT_EQ(units[0].Description, "Clamp station; second shift");
    EXPECT_EQ(units[0].Line, 2);
    EXPECT_EQ(units[1].Name, "press-2");
    EXPECT_EQ(units[1].Port, "/dev/ttyUSB0");
    EXPECT_EQ(units[1].Location, "press-2");
    EXPECT_EQ(units[1].Description, "");
    EXPECT_EQ(units[2].Port, "rfc2217://10.0.0.7:4001");
    EXPECT_EQ(units[2].Location, "press-3");
    EXPECT_EQ(units[3].Location, "Hall 3");
    EXPECT_EQ(units[3].Line, 6);
    for (const auto& u : units)
        EXPECT_EQ(u.SameNameLine, 0);
}

TEST(Inventory, RefusesWhatCannotBeMeant)
{
    struct TCase {
        const char* Text;
        const char* Says;
    } const cases[] = {
        {"", "lists no unit"},
        {"# only a comment\n\n", "lists no unit"},
        {"press-1 COM3\n", "line 1: no \";\""},
        {"ok;COM1\n;COM2\n", "line 2: the unit has no name"},
        {"press-1;\n", "line 1: the unit has no port"},
        {"press-1;COM0\n", "is no port"},
        {"press-1;ttyUSB0\n", "is no port"},
        {"press-1;http://host:80\n", "is no port"},
        {"press-1;tcp://\n", "is no port"},
        {"../etc;COM1\n", "starts with \".\""},
        {"a/b;COM1\n", "cannot be a file name"},
        {"-rf;COM1\n", "starts with \"-\""},
        {"bad\xFCname;COM1\n", "no UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        try {
            ParseInventory(c.Text);
            ADD_FAILURE() << "accepted";
        } catch (const EInventory& e) {
            EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
        }
    }
}

// A name twice: both lines know of each other, the third is untouched.
TEST(Inventory, MarksNamesThatAppearTwice)
{
    const auto units = ParseInventory("press-1;COM1\npress-2;COM2\npress-1;COM3\n");
    EXPECT_EQ(units[0].SameNameLine, 3);
    EXPECT_EQ(units[1].SameNameLine, 0);
    EXPECT_EQ(units[2].SameNameLine, 1);
}

TEST(Inventory, AFileThatCannotBeReadSaysSo)
{
    try {
        ReadInventory("/nonexistent/units.txt");
        ADD_FAILURE() << "read";
    } catch (const EInventory& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/units.txt: No such file"), std::string::npos) << e.what();
    }
}
