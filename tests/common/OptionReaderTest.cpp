// The one option reader, on a small table of its own: every way of giving an
// option, and every refusal with what it says.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/OptionReader.h"

namespace {

// What the table's options received, as "name=value" in the order taken.
struct TTaken {
    // One entry per handler call, as "name=value", so both the order of taking and repeated
    // options can be compared.
    std::vector<std::string> Values;

    // The handlers capture this, so the TTaken must outlive every read that uses the table.
    TOptionTable Table()
    {
        using V = TOption::TValue;
        auto note = [this](const char* name) {
            return [this, name](const std::string& v) { Values.push_back(std::string(name) + "=" + v); };
        };
        // The two trailing flags are read from the cases below: "tag" sets the first and may be
        // given again where others are refused, and "text" sets the second and accepts an empty
        // value that "port" refuses. "count" checks its value through WholeNumberValue, whose
        // refusal the reader prefixes with "--count: ".
        return {
            {"port", V::Required, "PORT", "the port", note("port")},
            {"text", V::Required, "TEXT", "a text that may be empty", note("text"), false, true},
            {"pdf", V::Optional, "FILE", "a report", note("pdf")},
            {"tag", V::Required, "T", "may come often", note("tag"), true},
            {"quiet", V::None, "", "no noise", note("quiet")},
            {"count", V::Required, "N", "1 to 9",
             [this](const std::string& v) { Values.push_back("count=" + std::to_string(WholeNumberValue(v, 1, 9))); }},
        };
    }
};

struct TReadCase {
    std::vector<std::string> Args;
    bool Operands;
    std::vector<std::string> Taken;  // or, when Refusal is set, nothing is checked
    const char* Refusal;             // the whole message; nullptr: taken
};

TEST(OptionReader, ReadsOrRefusesEachWayOfGivingAnOption)
{
    using S = std::vector<std::string>;
    // A value after "=" is taken as it stands, even "--port" or a second "="; as a separate word a
    // following option is never taken as a value, but a lone "-" is. The optional "--pdf" takes
    // the next word only if it is not an option.
    const TReadCase cases[] = {
        {{"--port", "COM1", "--quiet"}, false, S{"port=COM1", "quiet="}, nullptr},
        {{"--port=COM1"}, false, S{"port=COM1"}, nullptr},
        {{"--port=a=b"}, false, S{"port=a=b"}, nullptr},
        {{"--text="}, false, S{"text="}, nullptr},
        {{"--text", ""}, false, S{"text="}, nullptr},
        {{"--text=--port"}, false, S{"text=--port"}, nullptr},
        {{"--port", "-"}, false, S{"port=-"}, nullptr},
        {{"--pdf"}, false, S{"pdf="}, nullptr},
        {{"--pdf", "--quiet"}, false, S{"pdf=", "quiet="}, nullptr},
        {{"--pdf", "r.pdf"}, false, S{"pdf=r.pdf"}, nullptr},
        {{"--tag", "a", "--tag=b"}, false, S{"tag=a", "tag=b"}, nullptr},
        {{"--count", "9"}, false, S{"count=9"}, nullptr},
        {{"list", "--port", "COM1", "x"}, true, S{"port=COM1"}, nullptr},
        {{"--port"}, false, {}, "--port needs a value"},
        {{"--port", "--quiet"}, false, {}, "--port needs a value"},
        {{"--port="}, false, {}, "--port needs a value"},
        {{"--port", ""}, false, {}, "--port needs a value"},
        {{"--quiet=1"}, false, {}, "--quiet takes no value"},
        {{"--port", "a", "--port", "a"}, false, {}, "--port is given twice"},
        {{"--quiet", "--quiet"}, false, {}, "--quiet is given twice"},
        {{"--verbose"}, false, {}, "unknown option --verbose"},
        {{"--verbose=3"}, false, {}, "unknown option --verbose"},
        {{"-v"}, false, {}, "unknown option -v"},
        {{"--"}, false, {}, "unknown option --"},
        {{"stray"}, false, {}, "unexpected argument \"stray\""},
        {{"-"}, false, {}, "unexpected argument \"-\""},
        {{"--count", "0"}, false, {}, "--count: takes a whole number from 1 to 9, not \"0\""},
        {{"--count", "+5"}, false, {}, "--count: takes a whole number from 1 to 9, not \"+5\""},
        {{"--count", "99999999999999999999"},
         false,
         {},
         "--count: takes a whole number from 1 to 9, not "
         "\"99999999999999999999\""},
    };
    for (const auto& c : cases) {
        // Each case's argument list is shown with any failure inside the loop.
        SCOPED_TRACE(::testing::PrintToString(c.Args));
        TTaken taken;
        try {
            // A taken case returns normally; a refused one throws EUsage before the EXPECTs below.
            const TOptionsRead read = ReadOptions(taken.Table(), c.Args, c.Operands);
            EXPECT_EQ(c.Refusal, nullptr) << "taken";
            EXPECT_EQ(read.Mode, TOptionsRead::TMode::Run);
            EXPECT_EQ(taken.Values, c.Taken);
        } catch (const EUsage& e) {
            // ASSERT ends the whole test on a refusal that was not expected, showing its message.
            ASSERT_NE(c.Refusal, nullptr) << e.what();
            EXPECT_EQ(std::string(e.what()), c.Refusal);
        }
    }
}

TEST(OptionReader, OperandsAndTheOptionsGivenInOrder)
{
    TTaken taken;
    // With operands allowed, plain words are kept in order between options; Given lists option
    // names without dashes in the order they appeared.
    const TOptionsRead read = ReadOptions(taken.Table(), {"trend", "--quiet", "Hall 2", "--port=1"}, true);
    EXPECT_EQ(read.Operands, (std::vector<std::string>{"trend", "Hall 2"}));
    EXPECT_EQ(read.Given, (std::vector<std::string>{"quiet", "port"}));
    EXPECT_TRUE(read.Has("port"));
    EXPECT_FALSE(read.Has("pdf"));
}

// Help and version win over anything else on the line, and take nothing.
TEST(OptionReader, HelpAndVersionWin)
{
    // Help wins even after an unknown option or a bad count; version wins over a bad count, but
    // help beats version.
    const struct {
        std::vector<std::string> Args;
        TOptionsRead::TMode Mode;
    } cases[] = {
        {{"--help"}, TOptionsRead::TMode::Help},
        {{"--port", "COM1", "-h"}, TOptionsRead::TMode::Help},
        {{"--bogus", "--help"}, TOptionsRead::TMode::Help},
        {{"--version", "--help"}, TOptionsRead::TMode::Help},
        {{"--count", "0", "--version"}, TOptionsRead::TMode::Version},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Args));
        TTaken taken;
        EXPECT_EQ(ReadOptions(taken.Table(), c.Args).Mode, c.Mode);
        // No handler runs when help or version wins.
        EXPECT_TRUE(taken.Values.empty());
    }
}

struct TFileCase {
    const char* Text;
    std::vector<std::string> Taken;
    const char* Refusal;
};

TEST(OptionReader, FileLinesGoThroughTheSameTable)
{
    using S = std::vector<std::string>;
    // A comment needs "#" as the first non-blank character; a later "#" belongs to the value.
    // Blanks and "\r" around key and value are trimmed. Refusals begin with the file name and
    // line; a repeat names the first line. The no-value option "quiet" is unknown in a file, and
    // the count refusal has no "--count: " prefix.
    const TFileCase cases[] = {
        {"# a comment\n\n  port = COM1 \r\ntext =\n   # indented comment\ntag=a\ntag = b",
         S{"port=COM1", "text=", "tag=a", "tag=b"}, nullptr},
        {"port = a # not a comment\n", S{"port=a # not a comment"}, nullptr},
        {"", S{}, nullptr},
        {"port COM1\n", {}, "f.conf:1: expected 'key = value', found 'port COM1'"},
        {"\ncolour = red\n", {}, "f.conf:2: unknown key 'colour'"},
        {"quiet = yes\n", {}, "f.conf:1: unknown key 'quiet'"},
        {"port =\n", {}, "f.conf:1: port needs a value"},
        {"port = a\n\nport = b\n", {}, "f.conf:3: port is given twice (line 1)"},
        {"count = 10\n", {}, "f.conf:1: takes a whole number from 1 to 9, not \"10\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TTaken taken;
        try {
            const std::vector<std::string> given = ReadOptionFile(taken.Table(), c.Text, "f.conf");
            EXPECT_EQ(c.Refusal, nullptr) << "taken";
            EXPECT_EQ(taken.Values, c.Taken);
            // ReadOptionFile returns one given key per accepted line, so the count matches Taken.
            EXPECT_EQ(given.size(), c.Taken.size());
        } catch (const EUsage& e) {
            ASSERT_NE(c.Refusal, nullptr) << e.what();
            EXPECT_EQ(std::string(e.what()), c.Refusal);
        }
    }
}

// A service runs in "/": a relative path in its file is taken from the
// file's folder, one on the command line from the current folder.
TEST(OptionReader, PathsInAFileAreRelativeToItsFolder)
{
    std::string got;
    // The handler stores OptionPath of its value, so each case shows how a path is resolved.
    const TOptionTable table = {
        {"file", TOption::TValue::Required, "F", "", [&got](const std::string& v) { got = OptionPath(v); }}};
    const struct {
        const char* Source;
        const char* Value;
        const char* Path;
    } cases[] = {
        {"/etc/quadrelix/gw.conf", "units.txt", "/etc/quadrelix/units.txt"},
        {"/etc/quadrelix/gw.conf", "sub/units.txt", "/etc/quadrelix/sub/units.txt"},
        {"/etc/quadrelix/gw.conf", "../units.txt", "/etc/quadrelix/../units.txt"},
        {"/etc/quadrelix/gw.conf", "/srv/units.txt", "/srv/units.txt"},
        {"conf/gw.conf", "units.txt", "conf/units.txt"},
        {"gw.conf", "units.txt", "units.txt"},
    };
    // Each case reads a one-line file named by Source. The file's folder is put before a relative
    // value as it stands ("../" is not resolved), an absolute value is kept, and a file with no
    // folder part leaves the value unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Source) + " " + c.Value);
        ReadOptionFile(table, std::string("file = ") + c.Value, c.Source);
        EXPECT_EQ(got, c.Path);
    }
    // The same option from the command line leaves the relative path as given.
    ReadOptions(table, {"--file", "units.txt"});
    EXPECT_EQ(got, "units.txt") << "the command line's stays relative to the current folder";
    EXPECT_EQ(OptionPath("units.txt"), "units.txt") << "outside a file";
}

TEST(OptionReader, HelpLinesFromTheTable)
{
    TTaken taken;
    // Trims the table to port, text and pdf, then adds a long name with no handler.
    TOptionTable table = taken.Table();
    table.resize(3);
    table[0].Help = "the port\nsecond line";
    table.push_back({"a-very-long-option-name", TOption::TValue::Required, "VALUE", "help", {}});
    // Help starts in column 16. A longer option puts its help on the next line, further help lines
    // are indented to the column, an optional value is bracketed, and the second argument true
    // adds the help and version lines.
    EXPECT_EQ(OptionHelp(table, true, 16), "  --port PORT   the port\n"
                                           "                second line\n"
                                           "  --text TEXT   a text that may be empty\n"
                                           "  --pdf [FILE]  a report\n"
                                           "  --a-very-long-option-name VALUE\n"
                                           "                help\n"
                                           "  -h, --help    this text\n"
                                           "  --version     the version\n");
    // An empty table without those lines gives an empty string.
    EXPECT_EQ(OptionHelp({}, false), "");
}

TEST(OptionReader, PlainDecimals)
{
    // Only digits with at most one point and at least one digit are accepted; a sign, exponent,
    // hex prefix, comma or blank gives nullopt.
    const struct {
        const char* Text;
        std::optional<double> Value;
    } cases[] = {
        {"0", 0.0},
        {"2.5", 2.5},
        {".5", 0.5},
        {"7.", 7.0},
        {"", std::nullopt},
        {".", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1,5", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(PlainDecimal(c.Text), c.Value);
    }
}

}  // namespace
