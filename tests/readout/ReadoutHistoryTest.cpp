// quadrelix-readout keeps each read-out in the history, as the command's,
// under --unit's name where it is given; --from keeps a file the history
// lacks; --no-history leaves the history alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ReadoutChild.h"
#include "UnitSim.h"
#include "history/SqliteHistoryStore.h"

namespace {

TEST(ReadoutHistory, EachReadOutIsKeptUnlessToldNot)
{
    const std::string db = DefaultHistoryPath();
    ASSERT_EQ(db.rfind("/tmp/", 0), 0u) << "the tests must not write the user's own history";
    std::filesystem::remove(db);

    TReadoutPlace place;
    TUnitSim unit(TSimUnitData::Sample());
    unit.PublishAs(place.Links(), "COM1");
    const std::string csv = place.File("unit.csv");

    TReadoutChild quiet(place, {"--port", "COM1", "--output", place.File("none.csv"), "--no-history"});
    const TChildEnd first = quiet.Wait(std::chrono::seconds(90));
    ASSERT_TRUE(first.Exited && first.Code == 0) << first.Err;
    EXPECT_FALSE(std::filesystem::exists(db));

    TReadoutChild kept(place, {"--port", "COM1", "--output", csv, "--location", "Press 4", "--unit", "press-4"});
    const TChildEnd second = kept.Wait(std::chrono::seconds(90));
    ASSERT_TRUE(second.Exited && second.Code == 0) << second.Err;
    {
        TSqliteHistoryStore store(db);
        EXPECT_TRUE(store.Readouts({"Press 4"}).empty()) << "a named read-out landed in its location's unit";
        const auto rows = store.Readouts({"press-4", true});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].Source, TReadoutSource::Command);
        EXPECT_EQ(rows[0].Location, "Press 4");
        EXPECT_EQ(rows[0].Port, "COM1");
        EXPECT_EQ(rows[0].Host, ThisHost());
        // What the history gives back is the file the command wrote.
        EXPECT_EQ(*store.Bytes(rows[0].Id), ReadFileBytes(csv));
    }

    // --from keeps a file that is new to the history, once, as the file it is.
    std::string other = ReadFileBytes(csv);
    const std::string head = "Location:\r\nPress 4\r\n";
    ASSERT_EQ(other.rfind(head, 0), 0u) << other.substr(0, 40);
    other.replace(0, head.size(), "Location:\r\nPress 5\r\n");
    const std::string moved = place.File("moved.csv");
    std::ofstream(moved, std::ios::binary) << other;
    for (int i = 0; i < 2; ++i) {
        TReadoutChild from(place, {"--from", moved, "--pdf", place.File("r" + std::to_string(i) + ".pdf")});
        const TChildEnd end = from.Wait(std::chrono::seconds(90));
        ASSERT_TRUE(end.Exited && end.Code == 0) << end.Err;
    }
    TSqliteHistoryStore store(db);
    const auto files = store.Readouts({"Press 5"});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].Source, TReadoutSource::File);
    EXPECT_EQ(files[0].Port, "");
    EXPECT_EQ(*store.Bytes(files[0].Id), other);
    EXPECT_EQ(store.Readouts({"press-4", true}).size(), 1u);
}

}  // namespace
