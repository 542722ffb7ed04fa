// A history written by the schema-1 program (fixtures/history-v1.sql, made by
// that program from FixtureReadouts()) opens, is migrated once, and gives the
// same read-outs, trends and health as the same records kept now.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FixtureReadouts.h"
#include "TrendCompare.h"
#include "history/Health.h"
#include "history/SqliteHistoryStore.h"
#include "history/Trend.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p)
{
    // Binary mode keeps the SQL script byte for byte as it was written.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a script of one or more statements on a raw SQLite connection rather than through the
// store, so the schema-1 file is written as it was and is not migrated; the error message is
// printed on failure and freed either way.
void ExecRaw(const fs::path& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// Returns the first column of the first row, or -1 when the statement fails to prepare or yields
// no row; each call opens and closes its own connection, so it sees only what the stores have
// committed.
std::int64_t QueryInt(const fs::path& file, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    std::int64_t v = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        v = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return v;
}

class MigrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qx-migration-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        old_ = dir_ / "old.sqlite";
        // The fixture is loaded raw and version 1 is asserted before any store opens the file, so
        // every test starts from a schema-1 history.
        ExecRaw(old_, ReadAll(fs::path(QX_HISTORY_FIXTURES) / "history-v1.sql"));
        ASSERT_EQ(QueryInt(old_, "SELECT version FROM schema_version"), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_, old_;
};

TEST_F(MigrationTest, AnOldHistoryGivesTheSameTrendsAndHealth)
{
    // Opening the old file through the store migrates it, while the fresh store keeps the same
    // fixture read-outs with the current code and serves as the reference.
    TSqliteHistoryStore migrated(old_.string());
    TSqliteHistoryStore fresh((dir_ / "fresh.sqlite").string());
    KeepFixtureReadouts(fresh);

    // The verdicts the rules give on the last read-out of each unit, and on
    // each read-out of "Hall 2".
    const struct {
        const char* unit;
        std::vector<const char*> levels;
    } expected[] = {
        {"(no location)", {"pass"}},
        {"Hall 2", {"pass", "pass", "alarm", "pass", "warn"}},
        {"Test bench", {"pass", "pass"}},
    };
    const auto units = migrated.Units();
    // Units are matched to expected by index, so a count mismatch must stop the test before the
    // loop reads past either array.
    ASSERT_EQ(units.size(), std::size(expected));
    for (std::size_t u = 0; u < units.size(); ++u) {
        SCOPED_TRACE(units[u].Unit.Name);
        EXPECT_EQ(units[u].Unit.Name, expected[u].unit);
        EXPECT_FALSE(units[u].Unit.Named) << "an old unit is its location";
        // A migrated unit's location is its name, except for the placeholder name, which stands
        // for an empty location.
        EXPECT_EQ(units[u].Location, units[u].Unit.Name == "(no location)" ? "" : units[u].Unit.Name);
        const auto oldRows = migrated.Readouts(units[u].Unit);
        const auto newRows = fresh.Readouts(units[u].Unit);
        // Equal counts let the loop below index newRows and newTrend by the positions of the old
        // ones.
        ASSERT_EQ(oldRows.size(), newRows.size());
        const auto oldTrend = TrendOf(oldRows), newTrend = TrendOf(newRows);
        for (std::size_t i = 0; i < oldTrend.size(); ++i) {
            const TTrendRow &a = oldTrend[i], &b = newTrend[i];
            ExpectSameTrendRow(a, b);
            EXPECT_EQ(oldRows[i].Values.Angles, newRows[i].Values.Angles);
            EXPECT_EQ(oldRows[i].Values.CycleCounts, newRows[i].Values.CycleCounts);
            // The raw bytes must survive migration unchanged, each looked up by its own store's
            // id.
            EXPECT_EQ(*migrated.Bytes(a.Id), *fresh.Bytes(b.Id));

            // Health at every index must agree in level and in the reason of each finding, finding
            // by finding in order.
            const THealthReport oldHealth = HealthOf(oldTrend, i), newHealth = HealthOf(newTrend, i);
            EXPECT_EQ(oldHealth.Level, newHealth.Level);
            ASSERT_EQ(oldHealth.Findings.size(), newHealth.Findings.size());
            for (std::size_t f = 0; f < oldHealth.Findings.size(); ++f)
                EXPECT_EQ(oldHealth.Findings[f].Reason, newHealth.Findings[f].Reason);
        }
        // The figures the migration kept beside each read-out give its trend.
        const auto kept = migrated.Trend(units[u].Unit);
        // Equal length is asserted first so that kept[i] and oldTrend[i] line up.
        ASSERT_EQ(kept.size(), oldTrend.size());
        for (std::size_t i = 0; i < kept.size(); ++i)
            ExpectSameTrendRow(kept[i], oldTrend[i]);
        const auto& levels = expected[u].levels;
        ASSERT_EQ(levels.size(), oldTrend.size());
        // For Hall 2 the third read-out alarms and the fifth warns; a failure names the read-out
        // id.
        for (std::size_t i = 0; i < levels.size(); ++i)
            EXPECT_STREQ(LevelName(HealthOf(oldTrend, i).Level), levels[i]) << "read-out " << oldTrend[i].Id;
    }
    // The lamps as keys: read-out 3 had the common fault and an overrun.
    EXPECT_EQ(QueryInt(old_, "SELECT count(*) FROM readouts WHERE id = 3 AND lamp_keys = "
                             "'common_fault,overrun_forward'"),
              1);
}

TEST_F(MigrationTest, IsDoneOnceAndNewReadOutsFollow)
{
    {
        // The inner scope destroys the first store, closing the file before the version is read
        // over a separate connection.
        TSqliteHistoryStore first(old_.string());
    }
    // One open through the store leaves the file at the current schema version.
    EXPECT_EQ(QueryInt(old_, "SELECT version FROM schema_version"), TSqlHistoryStore::SchemaVersion);
    TSqliteHistoryStore again(old_.string());
    const auto fixture = FixtureReadouts();
    // The same bytes are still known; a named read-out of the same place is a unit of its own.
    TNewReadout same;
    // This has the same bytes and data as the first fixture read-out and no unit name, so the
    // store recognises it as already kept.
    same.Bytes = fixture[0].Bytes;
    same.Data = fixture[0].Data;
    EXPECT_FALSE(again.Add(same).Added);
    TNewReadout named = same;
    // The extra byte makes the bytes new, and the name makes the key named, so this read-out
    // starts a unit apart from Hall 2 keyed by location.
    named.Bytes += "x";
    named.UnitName = "Hall 2";
    const auto added = again.Add(named);
    EXPECT_TRUE(added.Added);
    // Ids continue after the migrated rows: with N fixture read-outs, the new one gets N + 1.
    EXPECT_EQ(added.Id, static_cast<std::int64_t>(fixture.size()) + 1);
    // Hall 2 by location still holds its five migrated read-outs, while the named Hall 2 holds
    // only the new one.
    EXPECT_EQ(again.Readouts({"Hall 2", false}).size(), 5u);
    EXPECT_EQ(again.Readouts({"Hall 2", true}).size(), 1u);
}

}  // namespace
