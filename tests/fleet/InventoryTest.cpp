// The inventory file: what an operator writes is read as meant, and what
// cannot be meant is refused with its line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fleet/Inventory.h"

TEST(Inventory, ReadsUnitsWithTheirDefaults)
{
    // Shows '#' comment lines, a blank line, a CRLF ending, spaces around fields and a comment
    // after the port.
    const auto units = ParseInventory("# plant north\n"
                                      "press-1;COM3;Hall 2;Clamp station; second shift\r\n"
                                      "\n"
                                      "  press-2 ; /dev/ttyUSB0   # behind the cabinet\n"
                                      "press-3;rfc2217://10.0.0.7:4001;;\n"
                                      "press-4;tcp://[::1]:4002;Hall 3\n"
                                      "press-5;com16\n");
    ASSERT_EQ(units.size(), 5u);
    EXPECT_EQ(units[0].Name, "press-1");
    EXPECT_EQ(units[0].Port, "COM3");
    EXPECT_EQ(units[0].Location, "Hall 2");
    // Semicolons after the fourth field stay part of the description, and its leading space is
    // trimmed.
    EXPECT_EQ(units[0].Description, "Clamp station; second shift");
    EXPECT_EQ(units[0].Line, 2);
    EXPECT_EQ(units[1].Name, "press-2");
    // The spaces and the "# ..." after the port are dropped.
    EXPECT_EQ(units[1].Port, "/dev/ttyUSB0");
    // With no location given, the location is the unit's name.
    EXPECT_EQ(units[1].Location, "press-2");
    EXPECT_EQ(units[1].Description, "");
    EXPECT_EQ(units[2].Port, "rfc2217://10.0.0.7:4001");
    // An empty location field falls back to the name as well.
    EXPECT_EQ(units[2].Location, "press-3");
    EXPECT_EQ(units[3].Location, "Hall 3");
    EXPECT_EQ(units[3].Line, 6);
    EXPECT_EQ(units[4].Port, "COM16");  // as --port takes it
}

TEST(Inventory, RefusesWhatCannotBeMeant)
{
    struct TCase {
        const char* Text;
        // Only a fragment of the message has to appear, so one case can match a long message.
        const char* Says;
    } const cases[] = {
        {"", "lists no unit"},
        {"# only a comment\n\n", "lists no unit"},
        {"press-1 COM3\n", "line 1: no \";\""},
        {"ok;COM1\n;COM2\n", "line 2: the unit has no name"},
        {"press-1;\n", "line 1: the unit has no port"},
        {"press-1;COM0\n", "line 1: \"COM0\" is not a port name; use COM1 to COM16"},
        {"press-1;COM99\n", "line 1: \"COM99\" is not a port name; use COM1 to COM16"},
        {"press-1;COM3x\n", "is not a port name"},
        {"press-1;tcp://host\n", "\"tcp://host\" is not a network port; use rfc2217://HOST:PORT or tcp://HOST:PORT"},
        {"press-1;COM1\npress-2;COM2\nPRESS-1;COM3\n", "line 3: the name \"PRESS-1\" is used on line 1 already"},
        {"press-1;ttyUSB0\n", "is not a port"},
        {"press-1;http://host:80\n", "is not a port"},
        {"press-1;tcp://\n", "is not a network port"},
        {"../etc;COM1\n", "starts with \".\""},
        {"a/b;COM1\n", "cannot be a file name"},
        {"-rf;COM1\n", "starts with \"-\""},
        {"bad\xFCname;COM1\n", "not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        try {
            // The parser throws EInventory on a bad text, so getting here means the text was
            // accepted.
            ParseInventory(c.Text);
            ADD_FAILURE() << "accepted";
        } catch (const EInventory& e) {
            EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
        }
    }
}

// The whole file is read before it is refused: every bad line is named, one
// a line of the message, in the order of the file, each with its file.
TEST(Inventory, NamesEveryBadLine)
{
    char pattern[] = "/tmp/qx-inventory-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string path = dir + "/units.txt";
    std::ofstream(path) << "press-1;COM99\n"
                           "press-2;COM2\n"
                           "# a comment\n"
                           "press-2;COM3\n"
                           "press-4 COM4\n"
                           ";COM5\n";
    try {
        ReadInventory(path);
        ADD_FAILURE() << "accepted";
    } catch (const EInventory& e) {
        EXPECT_EQ(std::string(e.what()),
                  path +
                      ": line 1: \"COM99\" is not a port name; use COM1 to COM16, a device path such as /dev/ttyUSB0, "
                      "or rfc2217://HOST:PORT or tcp://HOST:PORT\n" +
                      path + ": line 4: the name \"press-2\" is used on line 2 already\n" + path +
                      ": line 5: no \";\" between name and port\n" + path + ": line 6: the unit has no name");
    }
    std::filesystem::remove_all(dir);
}

TEST(Inventory, AFileOfNothingButBadLinesIsNotRepeatedWhole)
{
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += "no inventory\n";
    try {
        ParseInventory(text);
        ADD_FAILURE() << "accepted";
    } catch (const EInventory& e) {
        const std::string what = e.what();
        // 500 bad lines give 20 named lines, with one "\n" after each, plus a last line for the
        // other 480.
        EXPECT_EQ(std::count(what.begin(), what.end(), '\n'), 20) << what;
        EXPECT_EQ(what.substr(what.rfind('\n')), "\nand 480 more bad lines");
    }
}

TEST(Inventory, TwoUnitsOnOnePortAreRefused)
{
    const auto units = ParseInventory("a;COM1\nb;COM2\nc;/dev/ttyUSB0\nd;COM4\n");
    // The keys are given in the order of the units: key i belongs to unit i. All four keys differ
    // here, so nothing is refused.
    EXPECT_NO_THROW(CheckSharedPorts(units, {"dev:/dev/ttyS0", "dev:/dev/ttyS1", "dev:/dev/ttyUSB0", "name:COM4"}));
    try {
        CheckSharedPorts(units, {"dev:/dev/ttyUSB0", "dev:/dev/ttyS1", "dev:/dev/ttyUSB0", "dev:/dev/ttyUSB0"});
        ADD_FAILURE() << "accepted";
    } catch (const EInventory& e) {
        // a, c and d share a key. Each later unit is named against the first one, a, and not
        // against the one before it.
        EXPECT_EQ(std::string(e.what()), "line 3: \"c\" is on the port of \"a\" (line 1): one port, one unit\n"
                                         "line 4: \"d\" is on the port of \"a\" (line 1): one port, one unit");
    }
}

TEST(Inventory, AFileThatCannotBeReadSaysSo)
{
    try {
        ReadInventory("/nonexistent/units.txt");
        ADD_FAILURE() << "read";
    } catch (const EInventory& e) {
        // The message carries the path and the system's error text.
        EXPECT_NE(std::string(e.what()).find("/nonexistent/units.txt: No such file"), std::string::npos) << e.what();
    }
}
