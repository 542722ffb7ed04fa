// Options that go with every mode where they make sense, on the real program:
// --no-history beside one unit's JSON and metrics, --output-dir made when
// only its last folder is missing, --name=value, and -h.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ReadoutChild.h"
#include "UnitSim.h"
#include "history/SqliteHistoryStore.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// One unit's outcome for machines is kept in the history as every read-out
// is, and --no-history keeps it out.
TEST(ReadoutOptionModes, OneUnitsJsonKeptUnlessNoHistory)
{
    TReadoutPlace place;
    TUnitSim unit(TSimUnitData::Sample());
    unit.PublishAs(place.Links(), "COM1");
    const struct {
        const char* Name;
        std::vector<std::string> Args;
        bool Kept;
    } cases[] = {
        {"json", {"--format=json"}, true},
        {"json-no-history", {"--format", "json", "--no-history"}, false},
        {"textfile-no-history", {"--textfile", place.File("."), "--no-history"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string home = place.File(std::string("xdg-") + c.Name);
        std::vector<std::string> args = {"--port", "COM1", "--location", "Hall 1"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const TChildEnd end = RunReadout(place, args, {{"XDG_DATA_HOME", home}}, 90s);
        ASSERT_TRUE(end.Exited) << end.Err;
        ASSERT_EQ(end.Code, 0) << end.Err;
        const std::string db = home + "/quadrelix/history.sqlite";
        if (!c.Kept) {
            EXPECT_FALSE(FileExists(db));
            continue;
        }
        ASSERT_TRUE(FileExists(db));
        EXPECT_EQ(TSqliteHistoryStore(db).Readouts(TUnitKey{"Hall 1", false}).size(), 1u);
    }
}

TEST(ReadoutOptionModes, OutputDirMadeWhenOnlyItIsMissing)
{
    TReadoutPlace place;
    TUnitSim unit(TSimUnitData::Sample());
    unit.PublishAs(place.Links(), "COM1");
    const std::string inventory = place.File("units.txt");
    std::ofstream(inventory) << "a;COM1;Hall A\n";

    const std::string night = place.File("night");
    const TChildEnd made =
        RunReadout(place, {"--inventory=" + inventory, "--output-dir=" + night, "--no-history", "--quiet"}, {}, 90s);
    ASSERT_TRUE(made.Exited) << made.Err;
    EXPECT_EQ(made.Code, 0) << made.Err;
    EXPECT_TRUE(FileExists(night + "/a.csv"));
    EXPECT_TRUE(FileExists(night + "/summary.csv"));

    // A mistyped path further up is not made.
    const std::string deeper = place.File("missing/night");
    const TChildEnd refused = RunReadout(place, {"--inventory", inventory, "--output-dir", deeper, "--no-history"});
    ASSERT_TRUE(refused.Exited) << refused.Err;
    EXPECT_EQ(refused.Code, 2);
    EXPECT_EQ(Lines(refused.Err).front(), "quadrelix-readout: --output-dir: cannot make the folder " + deeper +
                                              ": the folder " + place.File("missing") +
                                              " does not exist (No such file or directory)");
    EXPECT_FALSE(fs::exists(place.File("missing")));
}

}  // namespace
