// quadrelix-history as a script uses it: a child process with its own
// history file, its output and exit status looked at.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "history/Keeper.h"
#include "support/PdfWords.h"
#include "history/SqliteHistoryStore.h"

namespace fs = std::filesystem;

namespace {

// What a finished child left: its exit code, its standard output and its standard error; Code
// stays -1 until Wait sets it.
struct TEnd {
    int Code = -1;
    std::string Out, Err;
};

// Reads the whole file in binary, so \r\n line ends and non-ASCII bytes come back unchanged for
// byte-for-byte comparisons.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes the parent folders first, so tests can write into nested folders that do not exist yet.
void WriteAll(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

class HistoryCommandTest : public ::testing::Test {
protected:
    // Each test gets a fresh folder from mkdtemp, which replaces the XXXXXX, and a history file
    // path inside it; TearDown removes the folder with everything the children wrote there.
    void SetUp() override
    {
        char tmpl[] = "/tmp/qx-history-cli-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        db_ = dir_ / "history.sqlite";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Starts the program; Wait collects it. Standard output and error go to
    // files, so that a large output cannot block it.
    pid_t Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                const std::string& tag = "0")
    {
        // The tag names the output files, so two children running at once, as in the concurrent
        // import, do not write to the same files.
        const std::string out = (dir_ / ("out" + tag)).string(), err = (dir_ / ("err" + tag)).string();
        const pid_t pid = ::fork();
        // In the child: output goes to the files, TZ is UTC so dates print as the tests expect
        // them, the locale is C.UTF-8, and XDG_DATA_HOME points into the test's folder so no run
        // reaches the user's own data.
        if (pid == 0) {
            // Made with mode 0600 and truncated, so an earlier child with the same tag leaves
            // nothing behind.
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::setenv("TZ", "UTC", 1);
            ::setenv("LC_ALL", "C.UTF-8", 1);
            ::setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
            // The test's variables are set after the fixed ones and replace them, which is how a
            // test runs the program under another LC_ALL.
            for (const auto& [k, v] : env)
                ::setenv(k.c_str(), v.c_str(), 1);
            // --database comes before the test's arguments, so a second --database among them is
            // refused as given twice.
            std::vector<std::string> all = {QX_HISTORY_BINARY, "--database", db_.string()};
            all.insert(all.end(), args.begin(), args.end());
            // execv needs char* entries ending in nullptr; they point into all, which lives until
            // execv replaces the process. If execv fails, _exit(127) ends the child without
            // running the copied test process's cleanup.
            std::vector<char*> argv;
            for (auto& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // The parent returns at once; the child is only reaped in Wait.
        return pid;
    }
    // Waits for that child and reads the files Start wrote, so the tag must be the one given to
    // Start.
    TEnd Wait(pid_t pid, const std::string& tag = "0")
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        TEnd end;
        // A child killed by a signal reports 128 plus the signal number, as a shell would, so it
        // never matches an expected exit code.
        end.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        end.Out = ReadAll(dir_ / ("out" + tag));
        end.Err = ReadAll(dir_ / ("err" + tag));
        return end;
    }
    // Start and Wait with the default tag, for one child at a time.
    TEnd Run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {})
    {
        return Wait(Start(args, env));
    }

    // The fixture unit's data file with its date line and cycle counter set.
    static std::string KnownWith(const std::string& date, const std::string& cycles = "123456")
    {
        // The fixture holds the nine characters DATE/TIME where the date goes and the counter
        // 123456; both are replaced so that files made from it differ in their bytes.
        std::string bytes = ReadAll(fs::path(QX_FIXTURES_DIR) / "known.csv");
        bytes.replace(bytes.find("DATE/TIME"), 9, date);
        const std::string counter = "Number of Cycles:;123456;";
        // For example cycles "1000" turns "Number of Cycles:;123456;" into "Number of
        // Cycles:;1000;".
        bytes.replace(bytes.find(counter), counter.size(), "Number of Cycles:;" + cycles + ";");
        return bytes;
    }

    // dir_ is the test's folder; db_ is the history file each Run passes as --database, reassigned
    // per run in the report page test.
    fs::path dir_, db_;
};

TEST_F(HistoryCommandTest, ImportsFixturesAndRefusesDamagedFilesAsFileOpenWould)
{
    // The import must find known.csv and the nested initial.CSV with its upper-case ending, pass
    // over notes.txt, and refuse bad-row.csv, empty.csv and the missing path.
    const fs::path in = dir_ / "in";
    fs::create_directories(in / "nested");
    fs::copy_file(fs::path(QX_FIXTURES_DIR) / "known.csv", in / "known.csv");
    fs::copy_file(fs::path(QX_FIXTURES_DIR) / "initial.csv", in / "nested" / "initial.CSV");
    WriteAll(in / "notes.txt", "not looked at: no .csv");
    // A Statistic row number beyond 49: File > Open stops there.
    std::string badRow = ReadAll(fs::path(QX_FIXTURES_DIR) / "known.csv");
    // The nine characters "\r\n0;-2.5;" begin the row numbered 0; the row becomes 77.
    badRow.replace(badRow.find("\r\n0;-2.5;"), 9, "\r\n77;-2.5;");
    WriteAll(in / "bad-row.csv", badRow);
    WriteAll(in / "empty.csv", "");

    TEnd end = Run({"import", in.string(), (dir_ / "missing.csv").string()});
    // Exit code 6 because files were refused, although two were added.
    EXPECT_EQ(end.Code, 6) << end.Err;
    // 2 added and 3 refused: bad-row.csv, empty.csv and missing.csv.
    EXPECT_EQ(end.Out, "2 added, 0 already known, 3 refused\n");
    const struct {
        std::string file, says;
    } refusals[] = {
        {"bad-row.csv: Error while reading this file!", "bad-row"},
        {"empty.csv: Error while reading this file!", "empty"},
        {"quadrelix-history: " + (dir_ / "missing.csv").string() +
             ": Cannot open this file! (No such file or directory)",
         "missing"},
    };
    for (const auto& r : refusals)
        EXPECT_NE(end.Err.find(r.file), std::string::npos) << end.Err;
    // A file without a .csv ending is not even reported.
    EXPECT_EQ(end.Err.find("notes.txt"), std::string::npos);
    // The fixture's line 8 is no date: the file's time stands in, and it says so.
    EXPECT_NE(end.Err.find("known.csv: its date \"DATE/TIME\" does not read under the locale"), std::string::npos)
        << end.Err;

    // The same folder again: both good files are already known, and the two damaged ones are
    // refused again; the missing path is not given this time, so 2 refused.
    end = Run({"import", in.string()});
    EXPECT_EQ(end.Out, "0 added, 2 already known, 2 refused\n");

    end = Run({"list"});
    EXPECT_EQ(end.Code, 0) << end.Err;
    // initial.csv has no location and is listed as "(no location)"; known.csv under its location,
    // non-ASCII characters intact.
    EXPECT_NE(end.Out.find("(no location)"), std::string::npos) << end.Out;
    EXPECT_NE(end.Out.find("Halle 3 \u2013 S\u00fcd, Linie 7"), std::string::npos) << end.Out;
}

TEST_F(HistoryCommandTest, ShowGivesTheFileBackByteForByte)
{
    const fs::path in = dir_ / "in";
    WriteAll(in / "a.csv", KnownWith("12.12.26/19:34:17", "1000"));
    WriteAll(in / "b.csv", ReadAll(fs::path(QX_FIXTURES_DIR) / "initial.csv"));
    ASSERT_EQ(Run({"import", (in / "a.csv").string(), (in / "b.csv").string()}).Code, 0);
    // For each kept read-out, show must print exactly the bytes of the file it came from: "(no
    // location)" is b.csv, the other unit a.csv.
    TSqliteHistoryStore store(db_.string());
    for (const auto& unit : store.Units())
        for (const auto& row : store.Readouts(unit.Unit)) {
            const TEnd end = Run({"show", std::to_string(row.Id)});
            EXPECT_EQ(end.Code, 0);
            const std::string original = ReadAll(in / (unit.Unit.Name == "(no location)" ? "b.csv" : "a.csv"));
            EXPECT_EQ(end.Out, original) << unit.Unit.Name;
        }
    // An unknown read-out number exits 5.
    EXPECT_EQ(Run({"show", "999"}).Code, 5);
}

TEST_F(HistoryCommandTest, ReadsLineEightUnderTheUsersLocale)
{
    WriteAll(dir_ / "de.csv", KnownWith("12.12.26/19:34:17"));
    // Only LC_ALL changes; under the German locale the date "12.12.26/19:34:17" reads, and with TZ
    // still UTC it is taken as UTC.
    const TEnd end = Run({"import", (dir_ / "de.csv").string()}, {{"LC_ALL", "de_DE.UTF-8"}});
    EXPECT_EQ(end.Code, 0) << end.Err;
    // No warning at all, unlike the C.UTF-8 runs where the date line does not read.
    EXPECT_EQ(end.Err, "");
    TSqliteHistoryStore store(db_.string());
    const auto rows = store.Readouts({"Halle 3 \u2013 S\u00fcd, Linie 7"});
    ASSERT_EQ(rows.size(), 1u);
    // The time comes from the data file, not from the file's modification time.
    EXPECT_EQ(rows[0].Origin, TTakenAtOrigin::DataFile);
    EXPECT_EQ(rows[0].TakenAt, 1797104057);  // 2026-12-12 19:34:17 UTC
}

TEST_F(HistoryCommandTest, TrendAndHealthOfAUnit)
{
    // Three read-outs, the last with the sensor defect newly on.
    {
        // Three read-outs an hour apart: cycles 1000, 2000, 3000; forward overruns 0, 1, 2; lock
        // angle reserve on from the second, sensor defect on only in the third.
        TSqliteHistoryStore store(db_.string());
        for (int i = 0; i < 3; ++i) {
            TNewReadout r;
            r.Bytes = "r" + std::to_string(i);
            r.Data.Location = "Line, \"7\"";
            r.Data.edtCntCycles = std::to_string(1000 * (i + 1));
            r.Data.edtCntOverrunFrw = std::to_string(i);
            r.Data.shpErrSensor = i == 2;
            r.Data.shpErrLockAngleReserve = i >= 1;
            r.Data.CycleCounts[10] = 100;
            r.TakenAt = 1'700'000'000 + 3600 * i;
            store.Add(r);
        }
    }
    TEnd end = Run({"trend", "Line, \"7\""});
    ASSERT_EQ(end.Code, 0) << end.Err;
    std::istringstream lines(end.Out);
    std::string header, first, second;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(header.rfind("id,date,segment,cycles,overruns_frw,overruns_bkw,aborts,overruns_frw_per_1000,", 0), 0u)
        << header;
    // The id is cut off by starting at the first comma; the first read-out has none before it, so
    // its per-1000 values are empty.
    EXPECT_EQ(first.substr(first.find(',')), ",2023-11-14 22:13:20,0,1000,0,0,0,,,,0.000,0.000,0.000,0.000,0.000,0.000,"
                                             "0.000,0.000,2.500,2.500");
    // From the first to the second read-out, 1000 more cycles and one more overrun give 1.000 per
    // 1000 cycles.
    EXPECT_NE(second.find(",1.000,0.000,0.000,"), std::string::npos) << second;  // one overrun in 1,000 cycles

    end = Run({"trend", "Line, \"7\"", "--format", "json"});
    EXPECT_EQ(end.Code, 0);
    // The empty CSV value becomes null in JSON, and the date is ISO 8601 with Z.
    EXPECT_NE(end.Out.find("\"overruns_frw_per_1000\": null"), std::string::npos) << end.Out;
    EXPECT_NE(end.Out.find("\"date\": \"2023-11-14T22:13:20Z\""), std::string::npos) << end.Out;

    end = Run({"health", "Line, \"7\""});
    // Exit 3 for an alarm; both flags off in the first read-out and on in the last are named.
    EXPECT_EQ(end.Code, 3) << end.Out;  // the sensor defect alarms
    EXPECT_NE(end.Out.find("fault flags newly on since the baseline: Sensor Defect, Lock Angle Reserve"),
              std::string::npos)
        << end.Out;
    // Without a unit, health covers every unit; the quotes in the name are escaped in the JSON.
    end = Run({"health", "--format", "json"});
    EXPECT_EQ(end.Code, 3);
    EXPECT_NE(end.Out.find("\"unit\": \"Line, \\\"7\\\"\", \"level\": \"alarm\""), std::string::npos) << end.Out;

    // Marked after service, the last read-out is its own baseline: all pass;
    // unmarked, the alarm is back.
    const auto last = TSqliteHistoryStore(db_.string()).Readouts({"Line, \"7\""}).back().Id;
    EXPECT_EQ(Run({"service", std::to_string(last)}).Code, 0);
    // Marked, the unit passes with exit 0; cleared, it alarms again with exit 3.
    EXPECT_EQ(Run({"health"}).Code, 0);
    EXPECT_EQ(Run({"service", std::to_string(last), "--clear"}).Code, 0);
    EXPECT_EQ(Run({"health"}).Code, 3);
    // An unknown read-out and an unknown unit both exit 5.
    EXPECT_EQ(Run({"service", "4242"}).Code, 5);
    EXPECT_EQ(Run({"trend", "nobody"}).Code, 5);
}

// A unit is found whatever the case of its name; when none is, the message
// names the units the operator may have meant.
TEST_F(HistoryCommandTest, UnitNamesMatchWithoutCaseAndNearNamesAreSuggested)
{
    {
        TSqliteHistoryStore store(db_.string());
        int n = 0;
        // Five units named apart from their shared location "Hall"; "Twin A" and "TWIN a" differ
        // only in case.
        for (const char* name : {"Press 7", "Press 17", "Turner", "Twin A", "TWIN a"}) {
            TNewReadout r;
            r.Bytes = "r" + std::to_string(n);
            r.UnitName = name;
            r.Data.Location = "Hall";
            r.TakenAt = 1'700'000'000 + 3600 * n++;
            store.Add(r);
        }
    }
    // Every refusal names the history file that was searched.
    const std::string where = " in " + db_.string();
    const struct {
        const char* Unit;
        int Code;
        std::string Says;  // the whole of standard error
    } cases[] = {
        {"Press 7", 0, ""},
        {"press 7", 0, ""},
        {"PRESS 17", 0, ""},
        {"Twin A", 0, ""},  // the exact name before another case of it
        {"twin a", 5, "no read-outs of the unit \"twin a\"" + where + "; did you mean \"TWIN a\" or \"Twin A\"?"},
        {"press 8", 5, "no read-outs of the unit \"press 8\"" + where + "; did you mean \"Press 7\" or \"Press 17\"?"},
        {"press", 5, "no read-outs of the unit \"press\"" + where + "; did you mean \"Press 17\" or \"Press 7\"?"},
        {"Tuner", 5, "no read-outs of the unit \"Tuner\"" + where + "; did you mean \"Turner\"?"},
        {"Mill", 5, "no read-outs of the unit \"Mill\"" + where + "; \"quadrelix-history list\" shows every unit"},
    };
    // "Twin A" matches exactly although "TWIN a" also matches without case; "twin a" matches both
    // only without case, so it is refused and both are offered. "Mill" is near no name, so the
    // message points to list instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Unit);
        const TEnd end = Run({"trend", c.Unit});
        EXPECT_EQ(end.Code, c.Code) << end.Err;
        EXPECT_EQ(end.Err, c.Says.empty() ? "" : "quadrelix-history: " + c.Says + "\n");
    }
    // Matching "press 7" without case must not pick "Press 17".
    EXPECT_NE(Run({"trend", "press 7"}).Out, Run({"trend", "press 17"}).Out);
}

TEST_F(HistoryCommandTest, HealthWarnsWithItsOwnCode)
{
    {
        // Two read-outs; the second turns the lock angle reserve flag on, which warns but does not
        // alarm.
        TSqliteHistoryStore store(db_.string());
        for (int i = 0; i < 2; ++i) {
            TNewReadout r;
            r.Bytes = "w" + std::to_string(i);
            r.Data.Location = "U";
            r.Data.edtCntCycles = std::to_string(1000 * (i + 1));
            r.Data.shpErrLockAngleReserve = i == 1;
            store.Add(r);
        }
    }
    const TEnd end = Run({"health"});
    // A warning exits 1, apart from an alarm's 3.
    EXPECT_EQ(end.Code, 1) << end.Out;
    EXPECT_NE(end.Out.find("U: warn"), std::string::npos) << end.Out;
}

TEST_F(HistoryCommandTest, StopDriftAndTheFloorAPlantSets)
{
    // Stops 0.5 deg either side of the mean; after a baseline of ten
    // read-outs the stop moves 0.25 deg per read-out.
    {
        // Worked numbers: up to i = 9 the shift is 0, even rows sit at 1.5 and odd at 2.5, so the
        // mean is 2.00; i = 10, 11, 12 give 2.25, 2.50 and 2.75.
        TSqliteHistoryStore store(db_.string());
        for (int i = 0; i < 13; ++i) {
            TNewReadout r;
            r.Bytes = "d" + std::to_string(i);
            r.Data.Location = "U";
            r.Data.edtCntCycles = std::to_string(1000 * (i + 1));
            for (int n = 0; n < AngleRowCount; ++n)
                r.Data.StopFrw()[n] = 2.0 + 0.25 * std::max(0, i - 9) + (n % 2 ? 0.5 : -0.5);
            r.TakenAt = 1'700'000'000 + 86400 * i;
            store.Add(r);
        }
    }
    TEnd end = Run({"health", "U"});
    // The drift of 0.26 degrees passes the default floor of 0.20 named in the message, so the unit
    // alarms with exit 3.
    EXPECT_EQ(end.Code, 3) << end.Out;
    EXPECT_NE(end.Out.find("against the baseline 1 of 2023-11-14 22:13:20, 10 read-outs)"), std::string::npos)
        << end.Out;
    EXPECT_NE(end.Out.find("alarm stop angle forward: smoothed mean 2.26\u00b0 is 0.26\u00b0 from the baseline's "
                           "2.00\u00b0 (10 read-outs, a read-out's mean scatters 0.07\u00b0); beyond the alarm limit "
                           "0.20\u00b0 (the floor)"),
              std::string::npos)
        << end.Out;
    end = Run({"health", "--format", "json"});
    // The baseline holds the first ten read-outs and counts as complete.
    EXPECT_NE(end.Out.find("\"baseline_readouts\": 10, \"baseline_complete\": true"), std::string::npos) << end.Out;

    // A plant that cares only for half a degree: nothing yet.
    end = Run({"health", "U", "--drift-floor", "0.5"});
    // With the floor at 0.5 the same 0.26 drift does not even warn: exit 0.
    EXPECT_EQ(end.Code, 0) << end.Out;
    EXPECT_NE(end.Out.find("warn beyond 0.50\u00b0 (the floor)"), std::string::npos) << end.Out;
    // list applies the floor too: pass at 0.5, alarm with the default.
    end = Run({"list", "--drift-floor", "0.5"});
    EXPECT_NE(end.Out.find("  pass    location"), std::string::npos) << end.Out;
    end = Run({"list"});
    EXPECT_NE(end.Out.find("  alarm   location"), std::string::npos) << end.Out;
}

TEST_F(HistoryCommandTest, EventsListTheChangesOfHealthAndAServiceMarkWritesItsOwn)
{
    // Kept as the programs keep read-outs: the keeper writes the events.
    std::int64_t last = 0;
    {
        // The drift of the test above, kept through UploadedReadout and KeepReadout so that health
        // events are written; last ends as the thirteenth read-out's id.
        TSqliteHistoryStore store(db_.string());
        for (int i = 0; i < 13; ++i) {
            TUnitData d;
            d.Location = "Hall 7";
            d.edtCntCycles = std::to_string(1000 * (i + 1));
            for (int n = 0; n < AngleRowCount; ++n)
                d.StopFrw()[n] = 2.0 + 0.25 * std::max(0, i - 9) + (n % 2 ? 0.5 : -0.5);
            TNewReadout r = UploadedReadout(d, "e" + std::to_string(i), 1'700'000'000 + 86400 * i);
            r.UnitName = "press-07";
            last = KeepReadout(store, r).Id;
        }
    }
    TEnd end = Run({"events"});
    ASSERT_EQ(end.Code, 0) << end.Err;
    // Read-out 12, taken at 1'700'000'000 plus eleven days, turns pass to warn; read-out 13, a day
    // later, turns warn to alarm.
    EXPECT_NE(end.Out.find("2023-11-25 22:13:20  press-07                        pass   warn         12  stop angle "
                           "forward: smoothed mean"),
              std::string::npos)
        << end.Out;
    EXPECT_NE(end.Out.find("press-07                        warn   alarm        13  "), std::string::npos) << end.Out;
    // Exactly three lines of output, so no events beyond these two are listed.
    EXPECT_EQ(std::count(end.Out.begin(), end.Out.end(), '\n'), 3) << end.Out;

    ASSERT_EQ(Run({"service", std::to_string(last)}).Code, 0);
    // The mark writes an event from alarm to pass; marking the same read-out again adds none.
    ASSERT_EQ(Run({"service", std::to_string(last)}).Code, 0) << "marked again: no second event";
    // --since drops the warn event of 2023-11-25 and keeps the change at read-out 13, of 22:13:20
    // on the 26th, and the mark's event.
    end = Run({"events", "press-07", "--since", "2023-11-26T00:00Z", "--format", "json"});
    ASSERT_EQ(end.Code, 0) << end.Err;
    EXPECT_EQ(end.Out.find("\"to\": \"warn\""), std::string::npos) << "taken before --since: " << end.Out;
    EXPECT_NE(end.Out.find("\"unit\": \"press-07\", \"named_by\": \"name\", \"from\": \"warn\", \"to\": "
                           "\"alarm\", \"readout\": 13, \"date\": \"2023-11-26T22:13:20Z\""),
              std::string::npos)
        << end.Out;
    EXPECT_NE(end.Out.find("\"from\": \"alarm\", \"to\": \"pass\", \"readout\": 13"), std::string::npos) << end.Out;
    EXPECT_NE(end.Out.find("\"reasons\": [\"the baseline begins anew at read-out 13, marked as taken after a "
                           "service\"]}\n]\n"),
              std::string::npos)
        << end.Out;
    // A unit with no read-outs exits 5 here too.
    EXPECT_EQ(Run({"events", "press-99"}).Code, 5);
}

TEST_F(HistoryCommandTest, TwoImportsAtOnceOnOneFile)
{
    // Two imports of 60 files each run at once on one history file, both started before either is
    // waited for.
    constexpr int PerImport = 60;
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < PerImport; ++i)
            WriteAll(dir_ / ("in" + std::to_string(w)) / (std::to_string(i) + ".csv"),
                     KnownWith("DATE/TIME", std::to_string(1000 * (w * PerImport + i + 1))));
    // Tags a and b keep the two children's output files apart.
    const pid_t a = Start({"import", (dir_ / "in0").string()}, {}, "a");
    const pid_t b = Start({"import", (dir_ / "in1").string()}, {}, "b");
    const TEnd endA = Wait(a, "a"), endB = Wait(b, "b");
    EXPECT_EQ(endA.Code, 0) << endA.Err;
    EXPECT_EQ(endB.Code, 0) << endB.Err;
    EXPECT_EQ(endA.Out, "60 added, 0 already known, 0 refused\n");
    EXPECT_EQ(endB.Out, "60 added, 0 already known, 0 refused\n");
    TSqliteHistoryStore store(db_.string());
    EXPECT_EQ(store.Readouts({"Halle 3 \u2013 S\u00fcd, Linie 7"}).size(), 2u * PerImport);
}

TEST_F(HistoryCommandTest, ANewerHistoryIsRefusedAndLeftAlone)
{
    {
        // Opening the store once creates the history file with its schema.
        TSqliteHistoryStore store(db_.string());
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
    // The schema version is raised past the program's own; journal mode DELETE leaves the whole
    // database in its one file, so the byte comparison below covers all of it.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE schema_version SET version = 7; PRAGMA journal_mode=DELETE", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const std::string before = ReadAll(db_);
    WriteAll(dir_ / "a.csv", KnownWith("DATE/TIME"));
    const TEnd end = Run({"import", (dir_ / "a.csv").string()});
    // Exit 4, and the file must be unchanged to the byte.
    EXPECT_EQ(end.Code, 4);
    EXPECT_NE(end.Err.find("was written by a newer version of Quadrelix"), std::string::npos) << end.Err;
    EXPECT_EQ(ReadAll(db_), before);
}

TEST_F(HistoryCommandTest, BadArgumentsAndTheDefaultPlace)
{
    // Bad usage exits 2, as in every program of Quadrelix, and says why in
    // one line that points to --help, not the whole usage.
    const struct {
        std::vector<std::string> Args;
        const char* Says;
    } bad[] = {
        {{}, "a command is needed"},
        {{"frobnicate"}, "unknown command frobnicate"},
        {{"show"}, "show: wrong number of arguments"},
        {{"show", "1", "2"}, "show: wrong number of arguments"},
        {{"show", "x1"}, "show: \"x1\" is not a read-out number"},
        {{"trend", "U", "--format", "xml"}, "--format xml is not one of trend's formats"},
        {{"health", "--format=csv"}, "--format csv is not one of health's formats"},
        {{"health", "--format", "json", "--format=json"}, "--format is given twice"},
        {{"report", "U"}, "report needs --pdf FILE"},
        {{"list", "--pdf", "x.pdf"}, "--pdf belongs to report"},
        {{"list", "--clear"}, "--clear belongs to service"},
        {{"service", "1", "--clear=yes"}, "--clear takes no value"},
        {{"import"}, "import: wrong number of arguments"},
        {{"list", "--bogus"}, "unknown option --bogus"},
        {{"trend", "U", "--format"}, "--format needs a value"},
        {{"list", "--database=other.sqlite"}, "--database is given twice"},  // Run gives it first
        {{"trend", "U", "--drift-floor", "1"}, "--drift-floor belongs to list and health"},
        {{"health", "--drift-floor", "x"}, "--drift-floor: \"x\" is not an angle from 0 to 360 degrees"},
        {{"health", "--drift-floor", "-1"}, "--drift-floor: \"-1\" is not an angle from 0 to 360 degrees"},
        {{"health", "--drift-floor", "0.5deg"}, "--drift-floor: \"0.5deg\" is not an angle from 0 to 360 degrees"},
        {{"health", "--drift-floor"}, "--drift-floor needs a value"},
        {{"events", "--since", "yesterday"},
         "--since: \"yesterday\" is not a time such as 2026-03-01 or 2026-03-01T08:00"},
        {{"events", "--since", "2026-13-01"},
         "--since: \"2026-13-01\" is not a time such as 2026-03-01 or 2026-03-01T08:00"},
        {{"list", "--since", "2026-03-01"}, "--since belongs to events"},
        {{"events", "--format", "csv"}, "--format csv is not one of events's formats"},
        {{"events", "A", "B"}, "events: wrong number of arguments"},
    };
    // Standard error must be exactly the program name, the reason and the pointer to --help, in
    // one line.
    for (const auto& c : bad) {
        const TEnd end = Run(c.Args);
        EXPECT_EQ(end.Code, 2) << c.Says;
        EXPECT_EQ(end.Err, std::string("quadrelix-history: ") + c.Says + "; see \"quadrelix-history --help\"\n");
    }
    const TEnd help = Run({"--help"});
    EXPECT_EQ(help.Code, 0);
    // The help lists the exit codes; -h gives the same text.
    EXPECT_NE(help.Out.find("  3  health: a rule alarms"), std::string::npos);
    EXPECT_EQ(Run({"-h"}).Out, help.Out);

    // Without --database: the XDG place, made when missing.
    const pid_t pid = ::fork();
    // Run without Start, so no --database is given; only XDG_DATA_HOME is set, to the test's
    // folder, and standard output is thrown away.
    if (pid == 0) {
        ::setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execl(QX_HISTORY_BINARY, QX_HISTORY_BINARY, "list", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The default file is quadrelix/history.sqlite under XDG_DATA_HOME, made with its folders.
    EXPECT_TRUE(fs::exists(dir_ / "xdg" / "quadrelix" / "history.sqlite"));
}

TEST_F(HistoryCommandTest, ReportWritesAPdf)
{
    // Two files that differ only in cycle count, both of the same unit.
    WriteAll(dir_ / "a.csv", KnownWith("DATE/TIME", "1000"));
    WriteAll(dir_ / "b.csv", KnownWith("DATE/TIME", "3000"));
    ASSERT_EQ(Run({"import", (dir_ / "a.csv").string(), (dir_ / "b.csv").string()}).Code, 0);
    const fs::path pdf = dir_ / "report.pdf";
    TEnd end = Run({"report", "Halle 3 \u2013 S\u00fcd, Linie 7", "--pdf", pdf.string()});
    EXPECT_EQ(end.Code, 0) << end.Err;
    // A PDF file begins with "%PDF-".
    EXPECT_EQ(ReadAll(pdf).substr(0, 5), "%PDF-");
    end = Run({"report", "Halle 3 \u2013 S\u00fcd, Linie 7", "--pdf", (dir_ / "no" / "such" / "r.pdf").string()});
    // Exit 7 when the report cannot be written.
    EXPECT_EQ(end.Code, 7);
    // The system's text, then which file and why, the folder named.
    EXPECT_EQ(end.Err, "quadrelix-history: Cannot write this file! " + (dir_ / "no" / "such" / "r.pdf").string() +
                           ": the folder " + (dir_ / "no" / "such").string() +
                           " does not exist (No such file or directory)\n");
}

// The report as a reader of the paper finds it: every page says what it
// belongs to, page 1 the health, the values and the fields to fill in, the
// plots their axes, legends and dates; no text is cut short or runs past the
// margins. Twelve read-outs over five weeks, and one read-out alone.
TEST_F(HistoryCommandTest, ReportPagesReadOnPaper)
{
    if (!HavePdfToText())
        GTEST_SKIP() << "pdftotext is not installed";
    const std::int64_t monday = 1'767'571'200;  // 2026-01-05 00:00 UTC
    for (const int count : {12, 1}) {
        SCOPED_TRACE(count);
        // Each count gets its own history file; Run passes db_, so reassigning it switches the
        // file.
        db_ = dir_ / ("history-" + std::to_string(count) + ".sqlite");
        const fs::path in = dir_ / ("in-" + std::to_string(count));
        for (int i = 0; i < count; ++i) {
            // Named so that they import oldest first, as the read-outs' ids.
            const fs::path file = in / (std::to_string(10 + i) + ".csv");
            // Names from 10 on keep two digits, so their text order is their number order.
            WriteAll(file, KnownWith("DATE/TIME", std::to_string(100000 + 5000 * i)));
            // The date line keeps its placeholder, so the file's time stands in: read-out i is
            // taken at 08:00 UTC, three days after the one before; the twelfth, i = 11, falls 33
            // days after 2026-01-05, on 2026-02-07.
            const timespec at{static_cast<time_t>(monday + 3 * 86400LL * i + 8 * 3600), 0};
            const timespec times[2] = {at, at};
            // Two equal times set both the access and the modification time.
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        }
        ASSERT_EQ(Run({"import", in.string()}).Code, 0);
        const fs::path pdf = dir_ / ("report-" + std::to_string(count) + ".pdf");
        // The name as a person types it: the report names the unit as kept.
        const TEnd end = Run({"report", "halle 3 \u2013 s\u00fcd, linie 7", "--pdf", pdf.string()});
        ASSERT_EQ(end.Code, 0) << end.Err;
        // The words of each page with their positions, as ReadPdf gives them.
        const TPdfText text = ReadPdf(QString::fromStdString(pdf.string()));
        ASSERT_TRUE(text.Ok) << text.Error.toStdString();
        // Two pages, with twelve read-outs and with one.
        ASSERT_EQ(text.Pages.size(), 2u);
        for (std::size_t n = 0; n < text.Pages.size(); ++n) {
            const auto& words = text.Pages[n];
            const QString pageOf = QStringLiteral("page %1 of 2").arg(n + 1);
            for (const QString& phrase :
                 {QStringLiteral("Trend report: Halle 3 \u2013 S\u00fcd, Linie 7"), pageOf,
                  QStringLiteral("Location: Halle 3 \u2013 S\u00fcd, Linie 7"), QStringLiteral("Firmware: QX 2.31,B"),
                  QStringLiteral("Description: Rotary table 4 \u00d6lwechsel 2024: 12,5 \u20ac third line;"),
                  QStringLiteral("Period: 2026-01-05 08:00 to"), QStringLiteral("Printed on:")})
                EXPECT_FALSE(FindPhrase(words, phrase).Text.isEmpty()) << n << ": " << phrase.toStdString();
            // Inside the 15 mm margins; and nothing elided for want of room.
            const auto [width, height] = text.PageSizes[n];
            // 15 mm is 15 / 25.4 * 72, about 42.5 points; one point less gives some slack.
            const double margin = 15 / 25.4 * 72 - 1;
            for (const TWord& w : words) {
                EXPECT_TRUE(w.XMin >= margin && w.XMax <= width - margin && w.YMin >= margin &&
                            w.YMax <= height - margin)
                    << n << ": " << w.Text.toStdString() << " at " << w.XMin << ", " << w.YMin;
                // U+2026 is the ellipsis; no word may contain one.
                EXPECT_EQ(w.Text.indexOf(QChar(0x2026)), -1) << n << ": " << w.Text.toStdString();
            }
        }
        for (const QString& phrase :
             {QStringLiteral("Health: PASS"), QStringLiteral("The values the rules use"), QStringLiteral("difference"),
              QStringLiteral("stop angle mean forward (\u00b0)"), QStringLiteral("abortions (per 1,000 cycles)"),
              QStringLiteral("Checked by"), QStringLiteral("Action taken"), QStringLiteral("Date")})
            EXPECT_FALSE(FindPhrase(text.Pages[0], phrase).Text.isEmpty()) << phrase.toStdString();
        const auto& plots = text.Pages[1];
        for (const QString& phrase :
             {QStringLiteral("overruns, abortions (count)"), QStringLiteral("cycles (right axis)"),
              QStringLiteral("angle (\u00b0)"), QStringLiteral("date of read-out"), QStringLiteral("cycle time (s)"),
              QStringLiteral("share of cycles (%)"), QStringLiteral("overruns fwd"), QStringLiteral("abortions")})
            EXPECT_FALSE(FindPhrase(plots, phrase).Text.isEmpty()) << phrase.toStdString();
        // The histogram's legend: the baseline and the latest, or the one
        // read-out named once.
        const bool one = count == 1;
        // With one read-out it is both baseline and latest and named once with both words; with
        // twelve, the first is the baseline and the twelfth the latest.
        EXPECT_EQ(FindPhrase(plots, QStringLiteral("#1 of 2026-01-05 (baseline, latest)")).Text.isEmpty(), !one);
        EXPECT_EQ(FindPhrase(plots, QStringLiteral("#1 of 2026-01-05 (baseline)")).Text.isEmpty(), one);
        EXPECT_EQ(FindPhrase(plots, QStringLiteral("#12 of 2026-02-07 (latest)")).Text.isEmpty(), one);
        // Dates along every time axis, not only the first and the last: the
        // three time plots hold at least three each beside the header's two.
        if (!one) {
            const auto dates = std::count_if(plots.begin(), plots.end(), [](const TWord& w) {
                // A word that is a date and nothing else, such as 2026-01-05.
                return QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d$")).match(w.Text).hasMatch();
            });
            // Two dates in the header and at least three on each of the three time plots.
            EXPECT_GE(dates, 2 + 3 * 3);
        }
    }
}

}  // namespace
