// quadrelix-readout keeps each read-out in the history, as the command's;
// --no-history leaves the history alone.

#include <gtest/gtest.h>

#include <filesystem>

#include "ReadoutChild.h"
#include "UnitSim.h"
#include "history/HistoryStore.h"

namespace {

TEST(ReadoutHistory, EachReadOutIsKeptUnlessToldNot)
{
    const std::string db = THistoryStore::DefaultPath();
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

    TReadoutChild kept(place, {"--port", "COM1", "--output", csv, "--location", "Press 4"});
    const TChildEnd second = kept.Wait(std::chrono::seconds(90));
    ASSERT_TRUE(second.Exited && second.Code == 0) << second.Err;
    THistoryStore store(db);
    const auto rows = store.Readouts("Press 4");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Source, TReadoutSource::Command);
    // What the history gives back is the file the command wrote.
    EXPECT_EQ(*store.Bytes(rows[0].Id), ReadFileBytes(csv));

    // --from keeps a file that is new to the history, once.
    for (int i = 0; i < 2; ++i) {
        TReadoutChild from(place, {"--from", csv, "--pdf", place.File("r" + std::to_string(i) + ".pdf")});
        const TChildEnd end = from.Wait(std::chrono::seconds(90));
        ASSERT_TRUE(end.Exited && end.Code == 0) << end.Err;
    }
    EXPECT_EQ(THistoryStore(db).Readouts("Press 4").size(), 1u);
}

}  // namespace
