// The one keeper: a read-out kept and judged in one transaction, this PC
// beside it, and nothing kept when what goes alongside fails.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "history/Keeper.h"
#include "history/SqliteHistoryStore.h"

namespace fs = std::filesystem;

namespace {

class KeeperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qx-keeper-XXXXXX";
        // mkdtemp fills in the six X's in place and returns null on failure, so asserting here
        // stops the test before a store is opened in a directory that does not exist.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    static TNewReadout Taken(const std::string& bytes, long cycles, bool sensorDefect)
    {
        TUnitData data;
        data.Location = "Hall 2";
        data.edtCntCycles = std::to_string(cycles);
        data.shpErrSensor = sensorDefect;
        // The third argument grows with the cycle count, so 1000 cycles gives 1,700,001,000;
        // read-outs built here therefore differ in that argument as well as in bytes.
        TNewReadout r = UploadedReadout(data, bytes, 1'700'000'000 + cycles);
        r.UnitName = "press-01";
        r.Port = "COM3";
        return r;
    }

    fs::path dir_;
};

TEST_F(KeeperTest, KeepsAndJudgesUnderTheUnitsName)
{
    TSqliteHistoryStore store((dir_ / "h.sqlite").string());
    const TKept first = KeepReadout(store, Taken("a", 1000, false));
    EXPECT_TRUE(first.Added);
    EXPECT_EQ(first.Level(), "pass");  // the baseline passes every rule
    const TKept second = KeepReadout(store, Taken("b", 2000, true));
    EXPECT_EQ(second.Level(), "alarm") << "a serious fault newly on";
    // Keeping the same input a second time adds nothing and hands back the id of the earlier keep.
    const TKept again = KeepReadout(store, Taken("b", 2000, true));
    EXPECT_FALSE(again.Added);
    EXPECT_EQ(again.Id, second.Id);

    const auto row = store.Readout(second.Id);
    ASSERT_TRUE(row);
    // Setting UnitName gives a named key, as opposed to a unit keyed by its location.
    EXPECT_EQ(row->Unit, (TUnitKey{"press-01", true}));
    EXPECT_EQ(row->Host, ThisHost());
    EXPECT_FALSE(row->Host.empty());
    EXPECT_EQ(row->Port, "COM3");
    EXPECT_EQ(row->Source, TReadoutSource::Command);

    TKeepOptions unjudged;
    unjudged.Judge = false;
    EXPECT_EQ(KeepReadout(store, Taken("c", 3000, false), unjudged).Level(), "");
}

TEST_F(KeeperTest, WhatGoesAlongsideCommitsWithTheReadOutOrNeither)
{
    TSqliteHistoryStore store((dir_ / "h.sqlite").string());
    // A table the store knows nothing of, written only by the Alongside callback, shows whether
    // the callback's writes outlive a failed keep.
    store.Database().Execute("CREATE TABLE beside (readout INTEGER, level TEXT)");
    const auto alongside = [&](bool fail) {
        TKeepOptions options;
        // The insert runs before the throw, so the single row found at the end proves the failed
        // keep's row was rolled back along with its read-out.
        options.Alongside = [&store, fail](const TKept& kept) {
            store.Database().Prepare("INSERT INTO beside VALUES (?, ?)")->Bind(1, kept.Id).Bind(2, kept.Level()).Run();
            if (fail)
                throw EHistory("injected");
        };
        return options;
    };
    // The injected exception reaches the caller, and no unit remains in the store afterwards.
    EXPECT_THROW(KeepReadout(store, Taken("a", 1000, false), alongside(true)), EHistory);
    EXPECT_TRUE(store.Units().empty());
    const TKept kept = KeepReadout(store, Taken("a", 1000, false), alongside(false));
    const auto beside = store.Database().Prepare("SELECT readout, level FROM beside");
    ASSERT_TRUE(beside->Step());
    EXPECT_EQ(beside->Int(0), kept.Id);
    EXPECT_EQ(beside->Text(1), "pass");
    EXPECT_FALSE(beside->Step()) << "the failed keep left a row beside";
}

}  // namespace
