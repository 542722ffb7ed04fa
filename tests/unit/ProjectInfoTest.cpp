// The project information as the desktop's dialog takes it: counted in
// UTF-16 units, a line break as two, never cut inside a character.

#include <gtest/gtest.h>

#include "unit/ProjectInfo.h"

TEST(ProjectInfo, CutWhereTypingIntoTheDialogStops)
{
    const std::string a70(70, 'a'), u35 = [] {
        std::string s;
        for (int i = 0; i < 35; ++i)
            s += "\xE2\x82\xAC";  // the euro sign: three bytes, one unit
        return s;
    }();
    const std::string clef = "\xF0\x9D\x84\x9E";  // outside the BMP: a surrogate pair, two units
    const struct {
        const char* Name;
        std::string Text;
        int Limit;
        std::string Expected;
    } cases[] = {
        {"at the limit", a70, 70, a70},
        {"one over", a70 + "b", 70, a70},
        {"three-byte letters count one each", u35 + u35 + "x", 70, u35 + u35},
        {"a pair that does not fit whole is left out", std::string(69, 'a') + clef, 70, std::string(69, 'a')},
        {"a pair that fits", std::string(68, 'a') + clef + "z", 70, std::string(68, 'a') + clef},
        {"CR LF counts two", std::string(68, 'a') + "\r\nz", 70, std::string(68, 'a') + "\r\n"},
        {"a lone LF counts two as well", std::string(69, 'a') + "\nz", 70, std::string(69, 'a')},
        {"nothing to cut", "", 70, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CutToEditLimit(c.Text, c.Limit), c.Expected);
    }
}

TEST(ProjectInfo, LocationAndDescriptionAsTheDialogKeepsThem)
{
    EXPECT_EQ(ProjectLocation(std::string(80, 'x')), std::string(70, 'x'));
    // Breaks become CR LF whatever was typed; the limit counts each as two.
    EXPECT_EQ(ProjectDescription("one\ntwo\rthree\r\nfour"), "one\r\ntwo\r\nthree\r\nfour");
    const std::string y149(149, 'y');
    EXPECT_EQ(ProjectDescription(y149 + "\n" + y149 + "zz"), y149 + "\r\n" + y149);
    // Taking a text twice changes nothing more.
    const std::string once = ProjectDescription(y149 + "\r" + y149 + "zz");
    EXPECT_EQ(ProjectDescription(once), once);
}
