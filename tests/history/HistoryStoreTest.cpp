// The store: bytes back identical, duplicates once, units by location,
// segments, refused files left untouched, several writers, a killed writer.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "history/SqliteHistoryStore.h"
#include "history/Trend.h"

namespace fs = std::filesystem;

namespace {

class HistoryStoreTest : public ::testing::Test {
protected:
    // Each test gets its own folder. path_ points into a "sub" folder that does not exist yet, so
    // every store opened at path_ in these tests must make that folder itself.
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so the template must be a writable array
        // rather than a string literal; it returns null on failure.
        char tmpl[] = "/tmp/qx-history-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Only a name is formed here; no file or folder is created until a store opens it.
        path_ = dir_ / "sub" / "history.sqlite";
    }
    // remove_all takes the folder with every database and side file a test left there, including
    // the extra files some tests make.
    void TearDown() override { fs::remove_all(dir_); }

    // Builds a read-out that carries only the raw bytes, the location, the cycle counter as
    // decimal text and the time taken, marked as coming from a file. Every other field keeps its
    // default, so stores see the same zero values each time.
    static TNewReadout Readout(const std::string& bytes, const std::string& location, long cycles,
                               std::int64_t takenAt = 1'700'000'000)
    {
        TNewReadout r;
        r.Bytes = bytes;
        r.Data.Location = location;
        r.Data.edtCntCycles = std::to_string(cycles);
        r.TakenAt = takenAt;
        r.Source = TReadoutSource::File;
        return r;
    }

    // Reads a file whole in binary, so the refusal test can compare it byte for byte before and
    // after an open.
    static std::string ReadAll(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_, path_;
};

TEST_F(HistoryStoreTest, GivesTheBytesBackIdenticalAndKeepsDuplicatesOnce)
{
    // CR LF, a NUL, Windows-1252 bytes and no final line end: nothing is
    // treated as text.
    const std::string bytes = std::string("Location:\r\nHalle \x96 S\xfc"
                                          "d\r\n",
                                          22) +
                              std::string(1, '\0') + "tail";
    // bytes takes only the first 22 characters of the literal, which stops just before its CR LF.
    // A NUL and "tail" are then appended. The literal is split after \xfc because \xfcd would be
    // read as one hex escape.
    TSqliteHistoryStore store(path_.string());
    const TAddResult first = store.Add(Readout(bytes, "Halle", 10));
    EXPECT_TRUE(first.Added);
    // The same bytes, location and counter again: no new row, and the id of the kept one comes
    // back.
    const TAddResult again = store.Add(Readout(bytes, "Halle", 10));
    EXPECT_FALSE(again.Added);
    EXPECT_EQ(again.Id, first.Id);
    // One extra byte makes a distinct read-out with its own id.
    const TAddResult other = store.Add(Readout(bytes + "x", "Halle", 11));
    EXPECT_TRUE(other.Added);
    EXPECT_NE(other.Id, first.Id);

    ASSERT_TRUE(store.Bytes(first.Id));
    EXPECT_EQ(*store.Bytes(first.Id), bytes);
    // An id that was never added gives an empty result rather than throwing.
    EXPECT_FALSE(store.Bytes(9999));
    // Two rows for "Halle", so the duplicate Add above left no trace.
    EXPECT_EQ(store.Readouts({"Halle"}).size(), 2u);

    // Still there for the next program.
    TSqliteHistoryStore reopened(path_.string());
    // A second handle on the same file sees what the first committed.
    EXPECT_EQ(*reopened.Bytes(first.Id), bytes);
}

// Names are trimmed of spaces, tabs and line ends. Empty text, whitespace alone and "-.-" after
// trimming all become "(no location)", but "-.-x" stays as it is.
TEST_F(HistoryStoreTest, NamesUnitsByTheirTrimmedLocation)
{
    const struct {
        const char* location;
        const char* unit;
    } cases[] = {
        {"Halle 3", "Halle 3"},     {"  Halle 3 \t", "Halle 3"}, {"", "(no location)"}, {"-.-", "(no location)"},
        {" -.- ", "(no location)"}, {" \r\n", "(no location)"},  {"-.-x", "-.-x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnitNameOf(c.location), c.unit) << '"' << c.location << '"';

    TSqliteHistoryStore store(path_.string());
    store.Add(Readout("a", "  Line 7 ", 1));
    store.Add(Readout("b", "Line 7", 2));
    store.Add(Readout("c", "-.-", 3));
    const auto units = store.Units();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].Unit.Name, "(no location)");
    EXPECT_EQ(units[1].Unit.Name, "Line 7");
    EXPECT_EQ(units[1].Count, 2);
}

TEST_F(HistoryStoreTest, ALowerCycleCounterStartsANewSegmentInTimeOrder)
{
    TSqliteHistoryStore store(path_.string());
    // Added out of order: the segments follow the time the read-outs were taken.
    store.Add(Readout("3", "U", 50, 300));
    store.Add(Readout("1", "U", 100, 100));
    store.Add(Readout("4", "U", 80, 400));
    store.Add(Readout("2", "U", 200, 200));
    store.Add(Readout("5", "U", 80, 500));  // equal is no reset
    const auto rows = store.Readouts({"U"});
    ASSERT_EQ(rows.size(), 5u);
    // In time order the counters run 100, 200, 50, 80, 80. 50 < 200 starts segment 1. The second
    // 80 equals the first and stays in segment 1. That gives 0, 0, 1, 1, 1.
    const int segments[] = {0, 0, 1, 1, 1};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].TakenAt, static_cast<std::int64_t>(100 * (i + 1)));
        EXPECT_EQ(rows[i].Segment, segments[i]) << i;
    }
    // A single read-out fetched by id carries the same segment as the list, so segments come from
    // time order and not from the order of Add.
    EXPECT_EQ(store.Readout(rows[3].Id)->Segment, 1);
}

TEST_F(HistoryStoreTest, KeepsTheParsedValues)
{
    TSqliteHistoryStore store(path_.string());
    TNewReadout r = Readout("x", "U", 0);
    r.Data.edtCntCycles = "123456";
    r.Data.edtCntOverrunFrw = "7";
    // Counter text that is not a number is kept as 0 (checked below).
    r.Data.edtCntOverrunBkw = "junk";
    r.Data.edtCntAborted = "3";
    r.Data.edtLockAngle = "11.4";
    // The leading apostrophe is dropped from the stored firmware text, as the check below expects.
    r.Data.edtFirmwareRev = "'QX 2.31,B";
    r.Data.shpErrSensor = true;
    r.Data.StopFrw()[49] = -3.25;
    r.Data.CycleCounts[85] = 42;
    r.Origin = TTakenAtOrigin::FileTime;
    // Add's id goes straight to Readout; the ASSERT catches a lookup that finds nothing.
    const auto row = store.Readout(store.Add(r).Id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Values.Cycles, 123456);
    EXPECT_EQ(row->Values.OverrunsFrw, 7);
    EXPECT_EQ(row->Values.OverrunsBkw, 0);
    EXPECT_EQ(row->Values.Aborts, 3);
    EXPECT_DOUBLE_EQ(row->Values.LockAngle, 11.4);
    EXPECT_EQ(row->Values.Firmware, "QX 2.31,B");
    EXPECT_TRUE(row->Values.Lamp(2));  // shpErrSensor
    EXPECT_FALSE(row->Values.Lamp(0));
    EXPECT_EQ(row->Values.StopFrw()[49], -3.25);
    EXPECT_EQ(row->Values.CycleCounts[85], 42);
    EXPECT_EQ(row->Origin, TTakenAtOrigin::FileTime);
    EXPECT_EQ(row->Source, TReadoutSource::File);
}

TEST_F(HistoryStoreTest, ReplaceMovesTheUploadToItsSavedFile)
{
    TSqliteHistoryStore store(path_.string());
    const auto upload = store.Add(Readout("unsaved", "-.-", 10));
    // Added is true because the saved bytes differ from the upload's; the upload's bytes are gone
    // afterwards.
    const auto saved = store.Replace(upload.Id, Readout("saved", "Halle 3", 10));
    EXPECT_TRUE(saved.Added);
    EXPECT_FALSE(store.Bytes(upload.Id));
    EXPECT_EQ(*store.Bytes(saved.Id), "saved");
    // The unit "(no location)" had only the upload, so it disappears with it.
    ASSERT_EQ(store.Units().size(), 1u);  // "(no location)" went with its only read-out
    EXPECT_EQ(store.Units()[0].Unit.Name, "Halle 3");

    // Saved again unchanged: nothing moves.
    EXPECT_EQ(store.Replace(saved.Id, Readout("saved", "Halle 3", 10)).Id, saved.Id);
    // Saved as a file that is already kept: the replaced one goes, the kept one stays.
    const auto other = store.Add(Readout("other", "Halle 3", 11));
    // The saved read-out is replaced by bytes another row already holds. The replaced row is
    // removed, the existing id comes back with Added false, and the unit keeps a single read-out.
    const auto merged = store.Replace(saved.Id, Readout("other", "Halle 3", 11));
    EXPECT_FALSE(merged.Added);
    EXPECT_EQ(merged.Id, other.Id);
    EXPECT_EQ(store.Readouts({"Halle 3"}).size(), 1u);
    // A replaced read-out that is gone meanwhile is added.
    EXPECT_TRUE(store.Replace(12345, Readout("new", "Halle 3", 12)).Added);
}

TEST_F(HistoryStoreTest, AfterServiceMarks)
{
    TSqliteHistoryStore store(path_.string());
    const auto id = store.Add(Readout("a", "U", 1)).Id;
    // SetAfterService reports true for an existing id, whether setting or clearing the mark, and
    // false for an id that was never added.
    EXPECT_TRUE(store.SetAfterService(id, true));
    EXPECT_TRUE(store.Readout(id)->AfterService);
    EXPECT_TRUE(store.SetAfterService(id, false));
    EXPECT_FALSE(store.Readout(id)->AfterService);
    EXPECT_FALSE(store.SetAfterService(id + 1, true));
}

// The mark a watching window asks for changes with every change another
// handle makes, and only then.
TEST_F(HistoryStoreTest, TheMarkChangesWithEveryChangeOfAnotherHandle)
{
    // Two handles on one file: only writer changes the history, and watcher polls Mark. On a fresh
    // file the mark equals a default-built THistoryMark.
    TSqliteHistoryStore watcher(path_.string());
    TSqliteHistoryStore writer(path_.string());
    EXPECT_EQ(watcher.Mark(), THistoryMark{});
    std::int64_t id = 0;
    const struct {
        const char* What;
        std::function<void()> Change;
        bool Changes;
    } steps[] = {
        {"added", [&] { id = writer.Add(Readout("a", "U", 1)).Id; }, true},
        {"the same bytes again", [&] { writer.Add(Readout("a", "U", 1)); }, false},
        {"replaced: saved with its location", [&] { id = writer.Replace(id, Readout("a saved", "V", 1)).Id; }, true},
        {"marked after a service", [&] { writer.SetAfterService(id, true); }, true},
        {"marked again", [&] { writer.SetAfterService(id, true); }, false},
        {"unmarked", [&] { writer.SetAfterService(id, false); }, true},
    };
    // Each step is judged by whether the watcher's mark moved across it. Duplicate adds and
    // repeating an existing after-service mark must leave it unchanged.
    for (const auto& step : steps) {
        const THistoryMark before = watcher.Mark();
        step.Change();
        EXPECT_EQ(watcher.Mark() != before, step.Changes) << step.What;
    }
    EXPECT_EQ(watcher.Mark(), (THistoryMark{1, id, 0}));
}

// A file a newer program wrote, or no history at all: refused with a message
// that says so, and not a byte of it changes.
TEST_F(HistoryStoreTest, RefusesNewerOrForeignFilesAndLeavesThemUntouched)
{
    {
        // A real history is written and its handle closed at the end of this scope before the raw
        // edits below.
        TSqliteHistoryStore store(path_.string());
        store.Add(Readout("a", "U", 1));
    }
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        // Setting version 99 makes the file look written by a newer program. Journal mode DELETE
        // keeps the committed content in the main file, which the byte comparison below reads.
        ASSERT_EQ(sqlite3_exec(db, "UPDATE schema_version SET version = 99; PRAGMA journal_mode=DELETE", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // A valid SQLite file holding no history tables.
    const fs::path foreign = dir_ / "foreign.sqlite";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (x)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // Plain text, not a database at all.
    const fs::path text = dir_ / "notes.txt";
    std::ofstream(text) << "This is not a database, but it is long enough to look like one's header to a reader.\n";

    const struct {
        fs::path path;
        const char* says;
    } cases[] = {{path_, "newer version"}, {foreign, "not a history"}, {text, "not a history database"}};
    // Each open must throw EHistory naming both the reason and the path. Neither the file's bytes
    // nor its modification time may change, so refusal happens before any write.
    for (const auto& c : cases) {
        const std::string before = ReadAll(c.path);
        const auto mtime = fs::last_write_time(c.path);
        try {
            TSqliteHistoryStore store(c.path.string());
            ADD_FAILURE() << c.path << " was opened";
        } catch (const EHistory& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.path.string()), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadAll(c.path), before) << c.path;
        EXPECT_EQ(fs::last_write_time(c.path), mtime) << c.path;
    }
    // A history whose folder would be a file names that file.
    try {
        // The path runs through notes.txt as if it were a folder, so making the folders fails. The
        // message must end with the name of that file.
        TSqliteHistoryStore store((text / "quadrelix" / "history.sqlite").string());
        ADD_FAILURE() << "opened a history inside a file";
    } catch (const EHistory& e) {
        EXPECT_TRUE(std::string(e.what()).ends_with(": " + text.string() + " is not a folder (Not a directory)"))
            << e.what();
    }
}

// XDG_DATA_HOME is saved first and restored at the end, because setenv changes it for the whole
// test process.
TEST_F(HistoryStoreTest, DefaultPathFollowsXdgDataHome)
{
    const char* savedXdg = std::getenv("XDG_DATA_HOME");
    const std::string keep = savedXdg ? savedXdg : "";
    ::setenv("XDG_DATA_HOME", "/data/me", 1);
    // An absolute XDG_DATA_HOME is used as the base: the history file is quadrelix/history.sqlite
    // under it.
    EXPECT_EQ(DefaultHistoryPath(), "/data/me/quadrelix/history.sqlite");
    ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
    ::setenv("HOME", ::getenv("HOME") ? ::getenv("HOME") : "/root", 1);
    // With a relative XDG_DATA_HOME the path falls back to HOME's .local/share. HOME was just set,
    // to /root if it was unset, so this expectation always has a value to read.
    EXPECT_EQ(DefaultHistoryPath(), std::string(::getenv("HOME")) + "/.local/share/quadrelix/history.sqlite");
    if (savedXdg)
        ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

// Two processes write the same file at the same time: every read-out of both
// arrives, none twice.
TEST_F(HistoryStoreTest, TwoWritersAtOnce)
{
    {
        // The history is created once in the parent, so both children open an existing file.
        TSqliteHistoryStore create(path_.string());
    }
    // Each child adds 150 read-outs whose bytes are unique. It exits 2 if any Add reports a
    // duplicate and 1 on any exception; both must exit 0, and 300 rows must arrive.
    constexpr int PerWriter = 150;
    pid_t children[2];
    for (int w = 0; w < 2; ++w) {
        children[w] = ::fork();
        ASSERT_GE(children[w], 0);
        // In the child, _exit ends the forked copy without running the parent's exit handlers or
        // the test framework's cleanup.
        if (children[w] == 0) {
            int rc = 0;
            try {
                TSqliteHistoryStore store(path_.string());
                for (int i = 0; i < PerWriter; ++i)
                    if (!store.Add(Readout("w" + std::to_string(w) + "-" + std::to_string(i), "U", i)).Added)
                        rc = 2;
            } catch (...) {
                rc = 1;
            }
            ::_exit(rc);
        }
    }
    // Both children are reaped. The status check only passes for a normal exit with code 0, not
    // for a signal.
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    TSqliteHistoryStore store(path_.string());
    EXPECT_EQ(store.Readouts({"U"}).size(), 2u * PerWriter);
}

// A writer killed at any moment loses nothing it had committed, and the file
// stays sound.
TEST_F(HistoryStoreTest, AKilledWriterLosesNothingCommitted)
{
    // The child reports each id through the pipe only after its Add has returned. Every id the
    // parent reads is therefore one the store had committed when the child was killed.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child closes the pipe's read end it inherited; it only writes ids.
    if (child == 0) {
        ::close(fds[0]);
        try {
            TSqliteHistoryStore store(path_.string());
            for (int i = 0;; ++i) {
                const std::int64_t id = store.Add(Readout(std::string(4000, 'k') + std::to_string(i), "U", i)).Id;
                if (::write(fds[1], &id, sizeof id) != sizeof id)
                    break;
            }
        } catch (...) {}
        ::_exit(1);
    }
    ::close(fds[1]);
    std::vector<std::int64_t> committed;
    std::int64_t id = 0;
    // Reads until 60 ids have arrived or the pipe ends early, for instance because the child
    // failed.
    while (committed.size() < 60 && ::read(fds[0], &id, sizeof id) == sizeof id)
        committed.push_back(id);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(fds[0]);
    // Fewer than 60 ids means the child stopped on its own before the kill, which this test treats
    // as a failure.
    ASSERT_EQ(committed.size(), 60u);

    // The file is reopened after the kill; every reported id must still have its bytes.
    TSqliteHistoryStore store(path_.string());
    for (const auto kept : committed)
        EXPECT_TRUE(store.Bytes(kept)) << kept;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);
}

}  // namespace

namespace {

// Returns the first column of the first row as raw bytes, so NULs and binary blobs come back
// whole. It returns "(none)" when the query fails to prepare or yields no row.
std::string RawText(const fs::path& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    std::string v = "(none)";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        v.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)), sqlite3_column_bytes(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return v;
}

// The README's inventory: two presses at one location, and the desktop's
// read-out there, which names no unit.
TEST_F(HistoryStoreTest, NamedUnitsNeverMergeWithEachOtherOrWithALocation)
{
    // Four read-outs: two named presses and one unnamed read-out share the location "Hall 2", and
    // a fourth press is named "Hall 2" but stands elsewhere.
    TSqliteHistoryStore store(path_.string());
    const struct {
        const char* name;
        const char* location;
        const char* port;
        const char* host;
    } kept[] = {
        {"press-01", "Hall 2", "COM1", "pc-a"},
        {"press-02", "Hall 2", "tcp://10.0.0.5:4001", "pc-a"},
        {"", "Hall 2", "", "pc-b"},
        {"Hall 2", "Hall 9", "/dev/ttyUSB0", "pc-c"},  // a name that is also a location's text
    };
    int n = 0;
    for (const auto& k : kept) {
        TNewReadout r = Readout("bytes " + std::to_string(n++), k.location, 10);
        r.UnitName = k.name;
        r.Port = k.port;
        r.Host = k.host;
        store.Add(r);
    }
    const auto units = store.Units();
    ASSERT_EQ(units.size(), 4u);
    for (const auto& k : kept) {
        // A named read-out is keyed by its name with the flag set; an unnamed one by its location
        // with the flag clear. So the press named "Hall 2" and the location "Hall 2" are distinct
        // keys.
        const TUnitKey key{*k.name ? k.name : k.location, *k.name != 0};
        const auto rows = store.Readouts(key);
        ASSERT_EQ(rows.size(), 1u) << key.Name;
        EXPECT_EQ(rows[0].Unit, key);
        EXPECT_EQ(rows[0].Location, k.location);
        EXPECT_EQ(rows[0].Port, k.port);
        EXPECT_EQ(rows[0].Host, k.host);
    }
    // By name first: the command line names the named unit.
    EXPECT_EQ(FindUnit(store, "Hall 2"), (TUnitKey{"Hall 2", true}));
    EXPECT_EQ(FindUnit(store, "press-02"), (TUnitKey{"press-02", true}));
    // "Hall 9" is only the location of a named press and no unit's key, so the lookup finds
    // nothing.
    EXPECT_FALSE(FindUnit(store, "Hall 9"));
    // The unit summary carries the port and host its read-out was taken with.
    const auto summary =
        std::find_if(units.begin(), units.end(), [](const auto& u) { return u.Unit.Name == "press-02"; });
    ASSERT_NE(summary, units.end());
    EXPECT_EQ(summary->Port, "tcp://10.0.0.5:4001");
    EXPECT_EQ(summary->Host, "pc-a");
}

// The lists and lamps are stored the same on every machine, and a list of
// another length is refused instead of read as zeros.
TEST_F(HistoryStoreTest, ListsAndLampsHaveAnExplicitEncoding)
{
    TSqliteHistoryStore store(path_.string());
    TNewReadout r = Readout("x", "U", 1);
    r.Data.shpErrSensor = true;
    r.Data.shpOutPosBkw = true;
    r.Data.Angles[0][0] = 1.5;  // 0x3FF8000000000000
    r.Data.CycleCounts[0] = -2;
    const std::int64_t id = store.Add(r).Id;
    const std::string where = " FROM readouts WHERE id = " + std::to_string(id);
    // The set flags are stored as a comma-separated list of named keys, not as a bit mask.
    EXPECT_EQ(RawText(path_, "SELECT lamp_keys" + where), "sensor_defect,out_in_position_backward");
    const std::string angles = RawText(path_, "SELECT angles" + where);
    // A four-byte header followed by eight bytes for each value of every angle list and row.
    ASSERT_EQ(angles.size(), 4u + 8u * AngleListCount * AngleRowCount);
    EXPECT_EQ(angles.substr(0, 4), std::string("\xC8\0\0\0", 4));
    // The first stored angle is the 1.5 set above, checked byte for byte.
    EXPECT_EQ(angles.substr(4, 8), std::string("\0\0\0\0\0\0\xF8\x3F", 8));
    // Four header bytes, then the first count, the -2 set above, in four bytes.
    EXPECT_EQ(RawText(path_, "SELECT cycle_counts" + where).substr(0, 8), std::string("\x56\0\0\0\xFE\xFF\xFF\xFF", 8));

    // Each damaged blob disagrees with the stored length or holds too few values. Reading that
    // read-out must throw EHistory naming its id rather than fill in zeros.
    const struct {
        const char* column;
        const char* blob;
    } damaged[] = {
        {"angles", "x'C8000000'"},                    // the length without the values
        {"angles", "x'0100000000000000000000F83F'"},  // one value, and says so
        {"cycle_counts", "zeroblob(4 + 4 * 86)"},     // says it holds none
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.blob);
        // Each case starts from its own file. The two angle cases share a name, but the file is
        // removed at the end of each pass.
        TSqliteHistoryStore fresh((dir_ / (std::string(d.column) + ".sqlite")).string());
        const std::int64_t bad = fresh.Add(r).Id;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir_ / (std::string(d.column) + ".sqlite")).c_str(), &db), SQLITE_OK);
        // The UPDATE has no WHERE clause, but the fresh file holds only the one read-out just
        // added.
        ASSERT_EQ(sqlite3_exec(db, ("UPDATE readouts SET " + std::string(d.column) + " = " + d.blob).c_str(), nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        try {
            fresh.Readout(bad);
            ADD_FAILURE() << "read";
        } catch (const EHistory& e) {
            EXPECT_NE(std::string(e.what()).find("read-out " + std::to_string(bad)), std::string::npos) << e.what();
        }
        // A trend reads the figures kept beside the angles, and the histogram.
        if (std::string(d.column) == "angles") {
            // A damaged angle list does not stop a trend. A damaged histogram does, and its error
            // names the read-out.
            EXPECT_EQ(fresh.Trend({"U", false}).size(), 1u);
        } else {
            try {
                fresh.Trend({"U", false});
                ADD_FAILURE() << "a trend of a damaged histogram";
            } catch (const EHistory& e) {
                EXPECT_NE(std::string(e.what()).find("read-out " + std::to_string(bad)), std::string::npos) << e.what();
            }
        }
        fs::remove(dir_ / (std::string(d.column) + ".sqlite"));
    }
}

// A transaction inside another is a savepoint: what the inner one does not
// commit goes, and the outer one's work stays until it commits or goes.
TEST_F(HistoryStoreTest, TransactionsNest)
{
    // A TSqlTransaction that is destroyed without Commit rolls back its work. Opened inside
    // another, it acts as a savepoint.
    TSqliteHistoryStore store(path_.string());
    {
        TSqlTransaction outer(store.Database());
        store.Add(Readout("kept", "U", 1));
        try {
            TSqlTransaction inner(store.Database());
            store.Add(Readout("dropped", "U", 2));
            // The throw destroys inner before the catch runs, so only "dropped" is undone and
            // outer still commits "kept".
            throw EHistory("injected");
        } catch (const EHistory&) {}
        outer.Commit();
    }
    {
        TSqlTransaction outer(store.Database());
        store.Add(Readout("rolled back", "U", 3));
        TSqlTransaction inner(store.Database());
        store.Add(Readout("rolled back too", "U", 4));
        // The inner commit only releases its savepoint. The outer transaction ends this scope
        // without Commit, so both rows roll back.
        inner.Commit();
    }
    const auto rows = store.Readouts({"U"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(*store.Bytes(rows[0].Id), "kept");
    // After both blocks no transaction is left open on the connection.
    EXPECT_FALSE(store.Database().InTransaction());
}

}  // namespace
