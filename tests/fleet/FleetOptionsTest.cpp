// The inventory run's command line: what it takes, and what it refuses
// before anything is touched.

#include <gtest/gtest.h>

#include "fleet/FleetOptions.h"

// Sets every option at once, so the test shows that each one is stored in its own field and none
// is overwritten by another.
TEST(FleetOptions, TakesEveryOption)
{
    // The value "12.5" must become 12500 ms, not 12 s. The trailing slash of "out/" must be gone
    // from OutputDir. "--format json" is kept only as the flag Json.
    const auto o = ParseFleetArguments({"--inventory", "units.txt", "--parallel", "8", "--retries", "0", "--time-limit",
                                        "12.5", "--output-dir", "out/", "--pdf", "--textfile", "/var/lib/prom",
                                        "--format", "json", "--quiet"});
    EXPECT_EQ(o.Inventory, "units.txt");
    EXPECT_EQ(o.Fleet.Parallel, 8);
    EXPECT_EQ(o.Fleet.Retries, 0);
    EXPECT_EQ(o.Fleet.TimeLimit, std::chrono::milliseconds(12500));
    EXPECT_EQ(o.OutputDir, "out");
    EXPECT_TRUE(o.Pdf);
    EXPECT_EQ(o.TextfileDir, "/var/lib/prom");
    EXPECT_TRUE(o.Json);
    EXPECT_TRUE(o.Quiet);

    // The shortest line that is accepted: an inventory plus one kind of output. The rest take
    // their defaults: Parallel 0, 2 retries and a 60 s limit per try.
    const auto defaults = ParseFleetArguments({"--inventory", "u", "--format", "json"});
    EXPECT_EQ(defaults.Fleet.Parallel, 0);
    EXPECT_EQ(defaults.Fleet.Retries, 2);
    EXPECT_EQ(defaults.Fleet.TimeLimit, std::chrono::milliseconds(60000));
}

TEST(FleetOptions, RefusesWhatCannotBeMeant)
{
    // Says is only a fragment of the message, matched by find. The wording around it may change
    // without breaking the case.
    struct TCase {
        std::vector<std::string> Args;
        const char* Says;
    } const cases[] = {
        {{"--inventory", "u", "--parallel", "0", "--format", "json"}, "--parallel takes a whole number from 1 to 64"},
        {{"--inventory", "u", "--parallel", "65", "--format", "json"}, "from 1 to 64"},
        {{"--inventory", "u", "--retries", "-1", "--format", "json"}, "--retries takes"},
        {{"--inventory", "u", "--retries", "2x", "--format", "json"}, "not \"2x\""},
        {{"--inventory", "u", "--time-limit", "0", "--format", "json"}, "--time-limit takes seconds"},
        {{"--inventory", "u", "--time-limit", "nan", "--format", "json"}, "--time-limit takes seconds"},
        {{"--inventory", "u", "--format", "xml"}, "--format takes json"},
        {{"--inventory", "u", "--format"}, "--format needs a value"},
        {{"--inventory", "u"}, "nothing would be kept"},
        {{"--inventory", "u", "--pdf", "--format", "json"}, "--pdf with --inventory needs --output-dir"},
        {{"--inventory", "u", "--port", "COM1", "--format", "json"}, "\"--port\" is no option of an inventory run"},
    };
    // The trace labels each failure with its expected fragment. A parse that returns normally
    // fails as "accepted". An exception of any type other than EFleetUsage escapes and fails the
    // whole test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Says);
        try {
            ParseFleetArguments(c.Args);
            ADD_FAILURE() << "accepted";
        } catch (const EFleetUsage& e) {
            EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
        }
    }
}
