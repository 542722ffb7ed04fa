// A whole inventory run with stand-in sessions: the files of each unit, the
// summary, the metrics, the JSON, the exit codes and the operator's stop.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "fleet/InventoryRun.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each TRunDir is a fresh folder under /tmp with empty out and prom folders inside, and the
// destructor removes it with everything in it, so no test sees files another test left behind.
class TRunDir {
public:
    TRunDir()
    {
        char pattern[] = "/tmp/qx-inventory-XXXXXX";
        // mkdtemp replaces the XXXXXX of the array in place and returns it, which is why the
        // pattern is a writable char array rather than a string literal.
        root = ::mkdtemp(pattern);
        fs::create_directory(root + "/out");
        fs::create_directory(root + "/prom");
    }
    ~TRunDir() { fs::remove_all(root); }
    std::string root;
};

// The file is opened as binary so "\r\n" is written byte for byte, and the temporary stream is
// flushed and closed at the end of this statement.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Flushes and rewinds the temporary file, then reads it to the end. Nothing is truncated, so each
// call returns everything written since the file was made, and later writes go after it.
std::string Captured(std::FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;)
        text += char(c);
    return text;
}

// Lists only the folder's own entries, not subfolders, and sorts them so the comparisons do not
// depend on the order the directory gives.
std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Units named "fail-..." are refused by their server; the others read, with
// their name as firmware.
TInventoryRunTools Tools()
{
    TInventoryRunTools tools;
    tools.Session = [](const TInventoryUnit& unit, TSessionControl&) {
        TSessionResult r;
        // rfind with position 0 only matches at the start, so this is a prefix test: "fail-2" is
        // refused and "ok-1" is read.
        if (unit.Name.rfind("fail", 0) == 0) {
            r.Error = {TUnitErrorKind::CannotOpenPort, ECONNREFUSED, "refused"};
            return r;
        }
        r.Succeeded = r.Answered = true;
        r.Data.edtFirmwareRev = unit.Name;
        r.Data.Location = unit.Location;
        r.Data.Reached.SetAll();
        return r;
    };
    // Each file's content is built from the firmware text, which holds the unit's name, so each
    // file can be traced back to its unit.
    tools.DataFile = [](const TUnitData& d) { return "data of " + d.edtFirmwareRev + "\r\n"; };
    tools.Report = [](const TUnitData& d, const std::string& path) { Write(path, "%PDF " + d.edtFirmwareRev); };
    tools.Map = TPortMap({"/nonexistent/dev", "/nonexistent/sys", "/nonexistent/links"});
    return tools;
}

// Retries = 1 gives a failing unit two tries in all, which is the "2" in the summary and the "(2
// tries)" in the log. The short FirstPause keeps that retry quick.
TInventoryRunOptions Options(const TRunDir& dir)
{
    TInventoryRunOptions o;
    o.Inventory = dir.root + "/units.txt";
    o.OutputDir = dir.root + "/out";
    o.TextfileDir = dir.root + "/prom";
    o.Pdf = true;
    o.Json = true;
    o.Fleet.Retries = 1;
    o.Fleet.FirstPause = 10ms;
    return o;
}

using TFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
// The FILE is closed through the deleter, and tmpfile's file is gone once it is closed.
TFile TempFile() { return TFile(std::tmpfile(), &std::fclose); }

}  // namespace

TEST(InventoryRun, WritesEachUnitsFilesTheSummaryAndTheJson)
{
    TRunDir dir;
    // Lines are name;port and an optional location: ok-3 has none, and fail-2 uses a network port.
    Write(dir.root + "/units.txt", "ok-1;COM1;Hall 1\nfail-2;tcp://127.0.0.1:9;Hall 2\nok-3;COM3\n");
    // Files of an earlier night: the failed unit's stay as they were.
    Write(dir.root + "/out/fail-2.csv", "old");
    // This one is replaced by the night's data, unlike fail-2.csv.
    Write(dir.root + "/out/ok-1.csv", "old");
    const TFile out = TempFile(), err = TempFile();
    const int code = RunInventory(Options(dir), Tools(), out.get(), err.get());
    // If the code is wrong, the captured log is printed to show why.
    EXPECT_EQ(code, kExitSomeFailed) << Captured(err.get());

    EXPECT_EQ(Names(dir.root + "/out"),
              (std::vector<std::string>{"fail-2.csv", "ok-1.csv", "ok-1.pdf", "ok-3.csv", "ok-3.pdf", "summary.csv"}));
    EXPECT_EQ(Read(dir.root + "/out/ok-1.csv"), "data of ok-1\r\n");
    EXPECT_EQ(Read(dir.root + "/out/ok-3.pdf"), "%PDF ok-3");
    EXPECT_EQ(Read(dir.root + "/out/fail-2.csv"), "old");
    const std::string summary = Read(dir.root + "/out/summary.csv");
    // Fields run name;port;status;failure kind;message;tries. The leading "\n" anchors the match
    // at the start of a row, and ok-1 shows an empty kind and message with 1 try.
    EXPECT_NE(summary.find("\nok-1;COM1;succeeded;;;1;"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\nfail-2;tcp://127.0.0.1:9;failed;refused;Cannot open COM-Port! refused;2;"),
              std::string::npos)
        << summary;

    // Each unit gets a metrics file, the failed one too, where success is 0 and the location is a
    // label.
    EXPECT_EQ(Names(dir.root + "/prom"), (std::vector<std::string>{"fail-2.prom", "ok-1.prom", "ok-3.prom"}));
    EXPECT_NE(
        Read(dir.root + "/prom/fail-2.prom").find("quadrelix_readout_success{unit=\"fail-2\",location=\"Hall 2\"} 0"),
        std::string::npos);

    // The JSON on out is saved to a file so the checker script can read it.
    const std::string json = Captured(out.get());
    const std::string checked = dir.root + "/out.json";
    Write(checked, json);
    const std::string checker = std::string(QX_PUBLISH_TESTS_DIR) + "/check-json.py";
    // After the schema and the file come pairs of a path and an expected JSON value. units/1 is
    // the second unit, fail-2, and units/2 is ok-3. The single quotes keep the inner double quotes
    // through the shell.
    const std::string command = checker + " " + QX_PUBLISH_TESTS_DIR + "/readout.schema.json " + checked +
                                " units/1/failure/kind '\"refused\"' units/2/readout/fields/firmware_revision/text "
                                "'\"ok-3\"' 2>&1";
    const int rc = std::system(command.c_str());
    // WIFEXITED is checked before WEXITSTATUS is read. Exit status 77 makes the whole test a skip,
    // so the log checks below do not run then either.
    if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77)
        GTEST_SKIP() << "the JSON schema checker needs python3-jsonschema";
    // Only the first 3000 characters of the JSON are printed on failure.
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << json.substr(0, 3000);

    const std::string log = Captured(err.get());
    EXPECT_NE(log.find("ok-1: done in"), std::string::npos) << log;
    EXPECT_NE(log.find("fail-2: failed: refused (2 tries): Cannot open COM-Port! refused"), std::string::npos) << log;
    // Two of the three units were read; fail-2 is the one that failed.
    EXPECT_NE(log.find("2 of 3 units read out"), std::string::npos) << log;
}

// An inventory is checked whole before any unit is read: every bad line is
// named, one message line each, and nothing is read or written.
TEST(InventoryRun, ABadInventoryNamesEveryBadLineAndReadsNothing)
{
    // Each case lists the exact message lines expected, in order. Names are compared without case,
    // and every repeat points back to the first line that used the name; "com1" and "COM1", or tcp
    // and rfc2217 with the host in another case, count as one port.
    struct TCase {
        const char* Text;
        std::vector<std::string> Says;
    } const cases[] = {
        {"a;COM99\nb;COM2\nc COM3\n",
         {"line 1: \"COM99\" is not a port name; use COM1 to COM16", "line 3: no \";\" between name and port"}},
        {"press 7;COM1\nPress 7;COM2\npress 7;COM3\n",
         {"line 2: the name \"Press 7\" is used on line 1 already",
          "line 3: the name \"press 7\" is used on line 1 already"}},
        {"a;COM1\nb;com1\n", {"line 2: \"b\" is on the port of \"a\" (line 1): one port, one unit"}},
        {"a;tcp://localhost:9\nb;rfc2217://LOCALHOST:9\n", {"line 2: \"b\" is on the port of \"a\" (line 1)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TRunDir dir;
        Write(dir.root + "/units.txt", c.Text);
        TInventoryRunTools tools = Tools();
        // The session may run on another thread, so the counter is atomic. It must stay 0 because
        // the inventory is checked before any unit is read.
        std::atomic<int> sessions = 0;
        tools.Session = [&sessions](const TInventoryUnit&, TSessionControl&) {
            ++sessions;
            return TSessionResult{};
        };
        const TFile out = TempFile(), err = TempFile();
        // 2 is the exit code this run gives for a refused inventory.
        EXPECT_EQ(RunInventory(Options(dir), tools, out.get(), err.get()), 2);
        const std::string log = Captured(err.get());
        std::istringstream lines(log);
        std::size_t n = 0;
        // Each logged line must begin with the program name, the inventory path and the expected
        // text. The prefix test lets a line go on past it, as the COM99 message does.
        for (std::string line; std::getline(lines, line); ++n) {
            // Stops before Says[n] could be read past its end.
            ASSERT_LT(n, c.Says.size()) << log;
            EXPECT_EQ(line.rfind("quadrelix-readout: " + dir.root + "/units.txt: " + c.Says[n], 0), 0u) << log;
        }
        EXPECT_EQ(n, c.Says.size()) << log;
        EXPECT_EQ(sessions, 0);
        // Nothing is written, not even summary.csv.
        EXPECT_TRUE(Names(dir.root + "/out").empty());
    }
}

TEST(InventoryRun, AllReadIsZeroAndABadInventoryIsAUsageError)
{
    TRunDir dir;
    Write(dir.root + "/units.txt", "ok-1;COM1\nok-2;COM2\n");
    TInventoryRunOptions options = Options(dir);
    // With JSON off and Quiet set, nothing at all may reach out.
    options.Json = false;
    options.Quiet = true;
    const TFile out = TempFile(), err = TempFile();
    EXPECT_EQ(RunInventory(options, Tools(), out.get(), err.get()), 0) << Captured(err.get());
    EXPECT_EQ(Captured(out.get()), "");

    // The same err file is reused. Captured returns all of it, so each find also searches older
    // messages.
    Write(dir.root + "/units.txt", "ok-1 COM1\n");
    EXPECT_EQ(RunInventory(options, Tools(), out.get(), err.get()), 2);
    EXPECT_NE(Captured(err.get()).find("units.txt: line 1: no \";\""), std::string::npos);

    // Only the last folder of --output-dir is made; a file in its place is
    // not replaced.
    Write(dir.root + "/units.txt", "ok-1;COM1\n");
    // The parent folder "missing" does not exist, so the run stops with 2 instead of creating both
    // folders.
    options.OutputDir = dir.root + "/missing/night";
    EXPECT_EQ(RunInventory(options, Tools(), out.get(), err.get()), 2);
    EXPECT_NE(Captured(err.get()).find("--output-dir: cannot make the folder " + options.OutputDir + ": the folder " +
                                       dir.root + "/missing does not exist (No such file or directory)"),
              std::string::npos)
        << Captured(err.get());
    Write(dir.root + "/a-file", "x");
    options.OutputDir = dir.root + "/a-file";
    EXPECT_EQ(RunInventory(options, Tools(), out.get(), err.get()), 2);
    EXPECT_NE(Captured(err.get()).find("--output-dir: " + dir.root + "/a-file is not a folder (Not a directory)"),
              std::string::npos)
        << Captured(err.get());
    // With no output folder, the metrics folder is checked next. Unlike the output folder, it is
    // not made when it is missing.
    options.OutputDir.clear();
    options.TextfileDir = dir.root + "/no-metrics";
    EXPECT_EQ(RunInventory(options, Tools(), out.get(), err.get()), 2);
    EXPECT_NE(Captured(err.get()).find("--textfile: the folder " + dir.root +
                                       "/no-metrics does not exist (No such file or directory)"),
              std::string::npos)
        << Captured(err.get());
}

// A report that cannot be drawn: the unit fails with cannot-write, and its
// data file of the night before stays, as the report does.
TEST(InventoryRun, AUnitWhoseFilesCannotBeWrittenKeepsItsOldOnes)
{
    TRunDir dir;
    Write(dir.root + "/units.txt", "ok-1;COM1\n");
    Write(dir.root + "/out/ok-1.csv", "old");
    TInventoryRunTools tools = Tools();
    // Drawing the report throws, so the run fails this unit even though its session succeeded.
    tools.Report = [](const TUnitData&, const std::string&) { throw std::runtime_error("no fonts"); };
    TInventoryRunOptions options = Options(dir);
    options.Json = false;
    const TFile out = TempFile(), err = TempFile();
    EXPECT_EQ(RunInventory(options, tools, out.get(), err.get()), kExitSomeFailed);
    // The new data file is not written either, because the unit's files are written whole or not
    // at all.
    EXPECT_EQ(Read(dir.root + "/out/ok-1.csv"), "old");
    EXPECT_EQ(Names(dir.root + "/out"), (std::vector<std::string>{"ok-1.csv", "summary.csv"}));
    // The unit has 1 try even though Retries is 1, so a failure to write is not tried again.
    EXPECT_NE(
        Read(dir.root + "/out/summary.csv").find("ok-1;COM1;failed;cannot-write;Cannot write this file! no fonts;1;"),
        std::string::npos);
}

// Ctrl-C mid-run: the session hears the stop, the unit after it never
// starts, nothing is half written, and the summary says what happened.
TEST(InventoryRun, CtrlCStopsEverySessionAndWritesOnlyWholeFiles)
{
    TRunDir dir;
    Write(dir.root + "/units.txt", "first;COM1\nsecond;COM2\n");
    TInventoryRunTools tools = Tools();
    // The stop hook may be called from the signal path on another thread, so the flag is atomic.
    std::atomic<bool> heard{false};
    tools.Session = [&](const TInventoryUnit&, TSessionControl& control) {
        // The hook is set before the signal is raised, so the stop cannot arrive before anyone is
        // listening for it.
        control.SetStopHook([&] { heard = true; });
        ::kill(::getpid(), SIGINT);
        const auto start = std::chrono::steady_clock::now();
        // Waits up to 10 s for the hook, and leaves as soon as it has run.
        while (!heard && std::chrono::steady_clock::now() - start < 10s)
            std::this_thread::sleep_for(5ms);
        TSessionResult r;
        r.Error = {TUnitErrorKind::Interrupted, 0, ""};
        r.Answered = true;
        return r;
    };
    const TFile out = TempFile(), err = TempFile();
    TInventoryRunOptions options = Options(dir);
    // With one session at a time, "second" is still waiting when the stop arrives, so it never
    // starts: 0 tries in the summary.
    options.Fleet.Parallel = 1;  // one after the other
    EXPECT_EQ(RunInventory(options, tools, out.get(), err.get()), kExitInterrupted);
    EXPECT_TRUE(heard);
    // Both units fail, so only the summary is written and no metrics file is.
    EXPECT_EQ(Names(dir.root + "/out"), std::vector<std::string>{"summary.csv"});
    EXPECT_TRUE(Names(dir.root + "/prom").empty());
    const std::string summary = Read(dir.root + "/out/summary.csv");
    EXPECT_NE(summary.find("\nfirst;COM1;failed;interrupted;;1;"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\nsecond;COM2;failed;interrupted;stopped before it was read out;0;"), std::string::npos)
        << summary;
    // The handler from before the run is back.
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    // This holds only if nothing in the process set a SIGINT handler before the run.
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}
