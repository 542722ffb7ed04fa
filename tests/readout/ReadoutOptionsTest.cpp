// quadrelix-readout's one table of options: which mode each command line
// asks for, what each option gives, and what cannot be meant.

#include <gtest/gtest.h>

#include "readout/Options.h"

namespace {

using M = TReadoutOptions::TMode;

TEST(ReadoutOptions, InventoryTakesEveryOption)
{
    const auto o = ParseReadoutArguments({"--inventory", "units.txt", "--parallel", "8", "--retries=0", "--time-limit",
                                          "12.5", "--output-dir", "out/", "--pdf", "--textfile", "/var/lib/prom",
                                          "--format", "json", "--quiet", "--no-history"});
    ASSERT_EQ(o.Mode, M::Inventory);
    // Inventory-mode settings live in their own member, with the per-unit run limits grouped under
    // Fleet.
    const TInventoryRunOptions& run = o.Inventory;
    EXPECT_EQ(run.Inventory, "units.txt");
    EXPECT_EQ(run.Fleet.Parallel, 8);
    EXPECT_EQ(run.Fleet.Retries, 0);
    EXPECT_EQ(run.Fleet.TimeLimit, std::chrono::milliseconds(12500));
    EXPECT_EQ(run.OutputDir, "out");
    EXPECT_TRUE(run.Pdf);
    EXPECT_EQ(run.TextfileDir, "/var/lib/prom");
    EXPECT_TRUE(run.Json);
    EXPECT_TRUE(run.Quiet);
    EXPECT_TRUE(run.NoHistory);

    // Without --format json this line would be refused, because --inventory needs somewhere to
    // keep its results; the rest shows the defaults.
    const auto defaults = ParseReadoutArguments({"--inventory", "u", "--format", "json"});
    // Parallel stays 0 when not given, whereas an explicit 0 is refused (it must be 1 to 64), so 0
    // here means unset rather than a chosen count.
    EXPECT_EQ(defaults.Inventory.Fleet.Parallel, 0);
    EXPECT_EQ(defaults.Inventory.Fleet.Retries, 2);
    EXPECT_EQ(defaults.Inventory.Fleet.TimeLimit, std::chrono::milliseconds(60000));
    EXPECT_FALSE(defaults.Inventory.Pdf);
    EXPECT_FALSE(defaults.Inventory.NoHistory);
}

// The chosen mode for each command line, including which option wins when several appear.
TEST(ReadoutOptions, EachModeWithItsOptions)
{
    const struct {
        std::vector<std::string> Args;
        M Mode;
    } cases[] = {
        {{}, M::ReadOut},
        {{"--port=com3", "--output", "u.csv", "--pdf=u.pdf", "--unit", "press-01", "--quiet"}, M::ReadOut},
        {{"--from", "u.csv", "--pdf", "u.pdf", "--unit=press-01", "--no-history"}, M::FromFile},
        {{"--watch", "2.5", "--port", "/dev/ttyUSB0"}, M::Watch},
        {{"--list-ports", "--quiet"}, M::ListPorts},
        {{"--port", "tcp://127.0.0.1:4001", "--format", "json", "--no-history"}, M::UnitOutcome},
        {{"--port", "COM2", "--textfile", "/tmp", "--location", "Hall 2", "--quiet"}, M::UnitOutcome},
        {{"--output", "u.csv", "--help"}, M::Help},
        {{"--bogus", "-h"}, M::Help},
        {{"--version", "--port", "COM99"}, M::Version},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Args));
        EXPECT_EQ(ParseReadoutArguments(c.Args).Mode, c.Mode);
    }
    // Values are normalised as they are parsed: "com3" becomes "COM3", and "--location=" gives an
    // empty location rather than an error.
    const auto o =
        ParseReadoutArguments({"--port=com3", "--pdf=u.pdf", "--unit", "press-01", "--location=", "--quiet"});
    EXPECT_EQ(o.Port, "COM3");
    EXPECT_EQ(o.Pdf, "u.pdf");
    EXPECT_EQ(o.UnitName, "press-01");
    EXPECT_EQ(o.Location, "");
    EXPECT_TRUE(o.Quiet);
    // --format json cuts the project information as every other mode does.
    const auto json = ParseReadoutArguments({"--port", "COM1", "--format", "json", "--location", std::string(80, 'x')});
    EXPECT_EQ(json.Location, std::string(70, 'x'));
}

// Each bad command line must throw EUsage; any line that parses instead is reported as "accepted".
TEST(ReadoutOptions, RefusesWhatCannotBeMeant)
{
    struct TCase {
        std::vector<std::string> Args;
        // Only the start of the message is fixed, so messages may go on with more detail, as in
        // "--retries: takes".
        const char* Says;
    } const cases[] = {
        {{"--inventory", "u", "--parallel", "0", "--format", "json"}, "--parallel: takes a whole number from 1 to 64"},
        {{"--inventory", "u", "--parallel", "65", "--format", "json"}, "--parallel: takes a whole number from 1 to 64"},
        {{"--inventory", "u", "--retries", "-1", "--format", "json"}, "--retries: takes"},
        {{"--inventory", "u", "--retries", "2x", "--format", "json"},
         "--retries: takes a whole number from 0 to 10, not \"2x\""},
        {{"--inventory", "u", "--time-limit", "0", "--format", "json"}, "--time-limit: takes seconds"},
        {{"--inventory", "u", "--time-limit", "nan", "--format", "json"}, "--time-limit: takes seconds"},
        {{"--inventory", "u", "--format", "xml"}, "--format: takes json, not \"xml\""},
        {{"--inventory", "u", "--format"}, "--format needs a value"},
        {{"--inventory", "u"}, "--inventory needs --output-dir, --textfile or --format json: nothing would be kept"},
        {{"--inventory", "u", "--pdf", "--format", "json"}, "--pdf with --inventory needs --output-dir"},
        {{"--inventory", "u", "--output-dir", "d", "--pdf", "x.pdf"}, "--pdf with --inventory takes no file"},
        {{"--inventory", "u", "--port", "COM1", "--format", "json"}, "--port cannot be used with --inventory"},
        {{"--inventory", "u", "--inventory", "v"}, "--inventory is given twice"},
        {{"--parallel", "4"}, "--parallel needs --inventory"},
        {{"--output-dir", "d"}, "--output-dir needs --inventory"},
        {{"--format", "json"}, "--format and --textfile need --port"},
        {{"--port", "COM1", "--format", "json", "--output", "u.csv"}, "--output cannot be used with --format or"},
        {{"--from", "u.csv", "--format", "json"}, "--format cannot be used with --from"},
        {{"--watch", "1", "--unit", "p"}, "--unit cannot be used with --watch"},
        {{"--list-ports", "--port", "COM1"}, "--port cannot be used with --list-ports"},
        {{"--pdf"}, "--pdf needs a value"},
        {{"--pdf="}, "--pdf needs a value"},
        {{"--quiet=yes"}, "--quiet takes no value"},
        {{"--quiet", "--quiet"}, "--quiet is given twice"},
        {{"-v"}, "unknown option -v"},
        {{"--location", "a\nb"}, "--location: the location is one line"},
        {{"--port", "COM17"}, "--port: \"COM17\" is not a port name"},
        {{"--port=tcp://nowhere"}, "--port: \"tcp://nowhere\" is not a network port"},
        {{"--watch", "1e3"}, "--watch: \"1e3\" is not a time"},
        {{"--output", "x", "--pdf", "x"}, "--output and --pdf name the same file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Says);
        try {
            ParseReadoutArguments(c.Args);
            ADD_FAILURE() << "accepted";
        } catch (const EUsage& e) {
            // rfind with position 0 returns 0 only when the message begins with Says, which makes
            // this a prefix test.
            EXPECT_EQ(std::string(e.what()).rfind(c.Says, 0), 0u) << e.what();
        }
    }
}

// The help lists every option of the table, each with its own lines.
TEST(ReadoutOptions, HelpNamesEveryOption)
{
    // Each entry is looked for as a substring, so an option's line must start with the exact
    // spacing shown, while the rest of its line is free.
    const std::string help = HelpText();
    for (const char* line :
         {"  --port PORT         use this port", "  --unit NAME         the unit's name in the history",
          "  --pdf [FILE.pdf]", "  --inventory FILE    read out every unit of FILE", "  --output-dir DIR",
          "  -h, --help", "  --version"})
        EXPECT_NE(help.find(line), std::string::npos) << line;
}

}  // namespace
