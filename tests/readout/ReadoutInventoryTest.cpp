// quadrelix-readout --inventory against simulated units, local ones and ones
// served by ser2net: the files equal the single read-out's, each failure has
// its kind in the summary while the other units are read, the JSON matches
// our schema, the metrics pass promtool and are never seen half written, and
// Ctrl-C stops the run with nothing half written.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <sys/wait.h>

#include "ReadoutChild.h"
#include "Ser2net.h"
#include "UnitSim.h"
#include "WorkingUnit.h"
#include "history/SqliteHistoryStore.h"
#include "serial/TCommPort.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> FileLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The data file without line 8, which dates the read-out.
std::vector<std::string> WithoutDate(const std::string& bytes)
{
    auto lines = FileLines(bytes);
    if (lines.size() > 7)
        lines.erase(lines.begin() + 7);
    return lines;
}

// summary.csv by its first column; quoted fields may hold ";", quotes and
// line breaks.
std::map<std::string, std::vector<std::string>> SummaryRows(const std::string& path)
{
    std::map<std::string, std::vector<std::string>> rows;
    const std::string text = ReadFileBytes(path);
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' && quoted && i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            fields.push_back(field);
            field.clear();
        } else if (c == '\n' && !quoted) {
            fields.push_back(field);
            field.clear();
            rows[fields[0]] = fields;
            fields.clear();
        } else {
            field += c;
        }
    }
    return rows;
}

std::string Promtool()
{
    for (const char* p : {"/usr/bin/promtool", "/usr/local/bin/promtool"})
        if (::access(p, X_OK) == 0)
            return p;
    return {};
}

int Shell(const std::string& command)
{
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Reads every .prom file of a folder again and again while a run lasts, and
// keeps each different content it saw.
class TPromPoller {
public:
    explicit TPromPoller(std::string dir) : dir_(std::move(dir)), thread_([this] { Poll(); }) {}
    ~TPromPoller() { Stop(); }
    void Stop()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::map<std::string, std::set<std::string>> Seen;

private:
    void Poll()
    {
        while (!done_) {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(dir_, error)) {
                if (entry.path().extension() == ".prom")
                    Seen[entry.path().filename().string()].insert(ReadFileBytes(entry.path().string()));
            }
            std::this_thread::sleep_for(2ms);
        }
    }
    std::string dir_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

struct TUnit {
    explicit TUnit(std::uint32_t seed) : Sim(TWorkingUnit(seed).Data()) {}
    TUnitSim Sim;
};

}  // namespace

TEST(ReadoutInventory, ReadsLocalAndServedUnitsAndSortsEachFailure)
{
    const std::string why = TSer2net::Unavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    TReadoutPlace place;
    // Units of their own data each, so that a file of the wrong unit shows.
    std::list<TUnit> units;
    auto unit = [&](std::uint32_t seed) -> TUnitSim& { return units.emplace_back(seed).Sim; };
    TUnitSim& local = unit(1);
    TUnitSim& byPath = unit(2);
    TUnitSim& servedRfc = unit(3);
    TUnitSim& servedTcp = unit(4);
    TUnitSim& silent = unit(5);
    TUnitSim& behindStopped = unit(6);
    TUnitSim& held = unit(7);
    TUnitSim& late = unit(8);
    local.PublishAs(place.Links(), "COM1");
    silent.PublishAs(place.Links(), "COM3");
    held.PublishAs(place.Links(), "COM4");
    late.PublishAs(place.Links(), "COM5");
    TUnitFaults mute;
    mute.NoEcho = true;
    silent.SetFaults(mute);
    TSer2net server(std::vector<std::string>{servedRfc.SlavePath(), servedTcp.SlavePath()});
    TSer2net stopped(behindStopped.SlavePath());
    const std::string stoppedUrl = stopped.Rfc2217Url();
    stopped.Stop();

    // Another program holds one port throughout and one for the first second.
    const auto map = std::make_shared<TPortMap>(place.Roots());
    TCommPort holder(map), lateHolder(map);
    holder.SetPortName("COM4");
    holder.OpenPort();
    lateHolder.SetPortName("COM5");
    lateHolder.OpenPort();

    const std::string inventory = place.File("units.txt");
    std::ofstream(inventory) << "# the test bench\n"
                             << "local;COM1;Hall 1;first unit\n"
                             << "by-path;" << byPath.SlavePath() << ";Hall 2\n"
                             << "served-rfc;" << server.Rfc2217Url(0) << ";Hall 3\n"
                             << "served-tcp;" << server.TcpUrl(1) << ";Hall 3\n"
                             << "silent;COM3\n"
                             << "server-stopped;" << stoppedUrl << "\n"
                             << "held;COM4\n"
                             << "late;COM5\n";
    const std::string out = place.File("out"), prom = place.File("prom");
    fs::create_directories(out);
    fs::create_directories(prom);
    std::ofstream(out + "/held.csv") << "the night before";

    TPromPoller poller(prom);
    TReadoutChild child(place, {"--inventory", inventory, "--output-dir", out, "--textfile", prom, "--format", "json",
                                "--retries", "2", "--time-limit", "60"});
    std::this_thread::sleep_for(1s);
    lateHolder.ClosePort();
    const TChildEnd end = child.Wait(180s);
    poller.Stop();
    ASSERT_TRUE(end.Exited) << end.Err;
    EXPECT_EQ(end.Code, 10) << end.Err;

    // The failures, each with its kind and its tries; the others read.
    auto rows = SummaryRows(out + "/summary.csv");
    struct TExpected {
        const char* Name;
        const char* Outcome;
        const char* Kind;
        const char* Tries;  // empty: any
    } const expected[] = {
        {"local", "succeeded", "", ""},         {"by-path", "succeeded", "", ""},
        {"served-rfc", "succeeded", "", ""},    {"served-tcp", "succeeded", "", ""},
        {"silent", "failed", "no-answer", "3"}, {"server-stopped", "failed", "refused", "3"},
        {"held", "failed", "port-busy", "3"},   {"late", "succeeded", "", ""},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.Name);
        ASSERT_TRUE(rows.count(e.Name)) << ReadFileBytes(out + "/summary.csv");
        const auto& row = rows[e.Name];
        ASSERT_EQ(row.size(), 10u);
        EXPECT_EQ(row[2], e.Outcome) << row[4];
        EXPECT_EQ(row[3], e.Kind) << row[4];
        if (*e.Tries) {
            EXPECT_EQ(row[5], e.Tries);
        }
    }
    // The port held for a while: tried again, then read.
    EXPECT_GE(std::stoi(rows["late"][5]), 2);
    EXPECT_EQ(ReadFileBytes(out + "/held.csv"), "the night before");

    // Each data file is the single read-out's of the same port.
    const std::map<std::string, std::string> ports = {{"local", "COM1"},
                                                      {"by-path", byPath.SlavePath()},
                                                      {"served-rfc", server.Rfc2217Url(0)},
                                                      {"served-tcp", server.TcpUrl(1)},
                                                      {"late", "COM5"}};
    int link = 10;
    for (const auto& [name, port] : ports) {
        SCOPED_TRACE(name);
        std::string com = port;
        if (port.rfind("COM", 0) != 0) {
            com = "COM" + std::to_string(link++);
            fs::create_symlink(port, place.Links() + "/" + com);
        }
        const std::string single = place.File(name + "-single.csv");
        const TChildEnd one = RunReadout(place, {"--port", com, "--output", single, "--location",
                                                 name == "local"     ? "Hall 1"
                                                 : name == "by-path" ? "Hall 2"
                                                 : name == "late"    ? "late"
                                                                     : "Hall 3",
                                                 "--description", name == "local" ? "first unit" : ""});
        ASSERT_EQ(one.Code, 0) << one.Err;
        EXPECT_EQ(WithoutDate(ReadFileBytes(out + "/" + name + ".csv")), WithoutDate(ReadFileBytes(single)));
    }

    // The JSON against our schema, with the values where they belong.
    const std::string json = place.File("out.json");
    std::ofstream(json) << end.Out;
    const std::string tests = QX_TESTS_SOURCE_DIR;
    const int checked = Shell(tests + "/publish/check-json.py " + tests + "/publish/readout.schema.json " + json +
                              " units/0/name '\"local\"' units/4/failure/kind '\"no-answer\"'"
                              " units/6/failure/kind '\"port-busy\"' units/0/readout/location '\"Hall 1\"' >&2");
    if (checked != 77) {
        EXPECT_EQ(checked, 0) << end.Out.substr(0, 2000);
    }

    // The metrics: one file per unit read or failed, each passing promtool,
    // and every version a reader saw during the run is the whole file.
    const std::string promtool = Promtool();
    for (const char* name :
         {"local", "by-path", "served-rfc", "served-tcp", "silent", "server-stopped", "held", "late"}) {
        SCOPED_TRACE(name);
        const std::string file = prom + "/" + name + ".prom";
        ASSERT_TRUE(FileExists(file));
        if (!promtool.empty()) {
            EXPECT_EQ(Shell(promtool + " check metrics < " + file + " >&2"), 0);
        }
        for (const std::string& seen : poller.Seen[std::string(name) + ".prom"])
            EXPECT_EQ(seen, ReadFileBytes(file));
    }
    if (promtool.empty())
        std::fprintf(stderr,
                     "promtool is not installed (Debian package prometheus): the metrics were not checked by it\n");
}

// A bad inventory is refused whole, before any port is opened: exit 2, each
// bad line named, as --port would refuse its port.
TEST(ReadoutInventory, ABadInventoryIsRefusedBeforeAnyUnitIsRead)
{
    TReadoutPlace place;
    TUnitSim sim;
    sim.PublishAs(place.Links(), "COM2");
    const std::string inventory = place.File("units.txt");
    std::ofstream(inventory) << "far;COM99\nnear;COM2\nNEAR;COM3\nalso-near;" << sim.SlavePath() << "\n";
    const std::string out = place.File("out");
    const TChildEnd end = RunReadout(place, {"--inventory", inventory, "--output-dir", out});
    ASSERT_TRUE(end.Exited) << end.Err;
    EXPECT_EQ(end.Code, 2) << end.Err;
    EXPECT_EQ(end.Err, "quadrelix-readout: " + inventory +
                           ": line 1: \"COM99\" is not a port name; use COM1 to COM16, a device path such as "
                           "/dev/ttyUSB0, or rfc2217://HOST:PORT or tcp://HOST:PORT\n"
                           "quadrelix-readout: " +
                           inventory + ": line 3: the name \"NEAR\" is used on line 2 already\n");
    EXPECT_FALSE(FileExists(out));

    std::ofstream(inventory) << "near;COM2\nalso-near;" << sim.SlavePath() << "\n";
    const TChildEnd shared = RunReadout(place, {"--inventory", inventory, "--output-dir", out});
    EXPECT_EQ(shared.Code, 2) << shared.Err;
    EXPECT_EQ(shared.Err, "quadrelix-readout: " + inventory +
                              ": line 2: \"also-near\" is on the port of \"near\" (line 1): one port, one unit\n");
    EXPECT_FALSE(FileExists(out));
}

// Ctrl-C mid-run: every session stops, every port is given back, and no file
// is left half written (nor any temporary one).
TEST(ReadoutInventory, CtrlCStopsEverySessionAndLeavesNothingHalf)
{
    TReadoutPlace place;
    std::list<TUnit> units;
    std::ofstream inventory(place.File("units.txt"));
    for (int i = 1; i <= 3; ++i) {
        TUnitSim& sim = units.emplace_back(std::uint32_t(i)).Sim;
        sim.SetPaced(true);
        sim.PublishAs(place.Links(), "COM" + std::to_string(i));
        inventory << "unit-" << i << ";COM" << i << "\n";
    }
    inventory.close();
    const std::string out = place.File("out");
    fs::create_directories(out);
    TReadoutChild child(place, {"--inventory", place.File("units.txt"), "--output-dir", out, "--pdf"});
    std::this_thread::sleep_for(3s);  // mid-upload: one takes about ten seconds
    child.Send(SIGINT);
    const TChildEnd end = child.Wait(30s);
    ASSERT_TRUE(end.Exited) << end.Err;
    EXPECT_EQ(end.Code, 130) << end.Err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"summary.csv"});
    const auto rows = SummaryRows(out + "/summary.csv");
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "unit-" + std::to_string(i);
        ASSERT_TRUE(rows.count(name));
        EXPECT_EQ(rows.at(name)[3], "interrupted");
        TCommPort port(std::make_shared<TPortMap>(place.Roots()));
        port.SetPortName("COM" + std::to_string(i));
        EXPECT_NO_THROW(port.OpenPort()) << name;
    }
}

// One unit in a machine's form: the outcome as JSON, the metrics for the
// collector, the single read-out's exit codes.
TEST(ReadoutInventory, OneUnitAsJsonAndMetrics)
{
    TReadoutPlace place;
    TUnitSim unit(TWorkingUnit(3).Data());
    unit.PublishAs(place.Links(), "COM1");
    const std::string prom = place.File("prom");
    fs::create_directories(prom);
    const std::string tests = QX_TESTS_SOURCE_DIR;
    const std::string promtool = Promtool();
    struct TCase {
        const char* Port;
        int Code;
        const char* Outcome;
    } const cases[] = {{"COM1", 0, "\"succeeded\""}, {"COM9", 4, "\"failed\""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Port);
        const TChildEnd end =
            RunReadout(place, {"--port", c.Port, "--location", "Hall 1", "--format", "json", "--textfile", prom});
        ASSERT_TRUE(end.Exited);
        EXPECT_EQ(end.Code, c.Code) << end.Err;
        const std::string json = place.File("one.json");
        std::ofstream(json) << end.Out;
        const int checked = Shell(tests + "/publish/check-json.py " + tests + "/publish/readout.schema.json " + json +
                                  " name '\"" + c.Port + "\"' outcome '" + c.Outcome + "' location '\"Hall 1\"' >&2");
        if (checked != 77) {
            EXPECT_EQ(checked, 0) << end.Out.substr(0, 2000);
        }
        const std::string file = prom + "/" + c.Port + ".prom";
        ASSERT_TRUE(FileExists(file));
        if (!promtool.empty()) {
            EXPECT_EQ(Shell(promtool + " check metrics < " + file + " >&2"), 0);
        }
        EXPECT_NE(ReadFileBytes(file).find(std::string("quadrelix_readout_success{unit=\"") + c.Port +
                                           "\",location=\"Hall 1\"} " + (c.Code == 0 ? "1" : "0")),
                  std::string::npos);
    }
}

// Each unit read out is kept in the history as the single read-out keeps it,
// the bytes of its NAME.csv, under its name (two units at one location stay
// two), and the summary gives its health after it;
// --no-history or a history that cannot be opened keep nothing and leave the
// column empty, and the files are written all the same.
TEST(ReadoutInventory, KeepsEachUnitReadInTheHistoryWithItsHealthInTheSummary)
{
    TReadoutPlace place;
    std::list<TUnit> units;
    units.emplace_back(1).Sim.PublishAs(place.Links(), "COM1");
    units.emplace_back(2).Sim.PublishAs(place.Links(), "COM2");
    const std::string inventory = place.File("units.txt");
    std::ofstream(inventory) << "a;COM1;Hall A\nb;COM2;Hall A\ngone;COM9;Hall C\n";
    std::ofstream(place.File("not-a-folder")) << "x";

    struct TCase {
        const char* Name;
        std::string DataHome;
        std::vector<std::string> Extra;
        bool Kept;
    } const cases[] = {
        {"no-history", place.File("xdg-none"), {"--no-history"}, false},
        {"history cannot be opened", place.File("not-a-folder"), {}, false},
        {"kept", place.File("xdg"), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string out = place.File(std::string("out-") + c.Name);
        fs::create_directories(out);
        std::vector<std::string> args = {"--inventory", inventory, "--output-dir", out, "--retries", "0"};
        args.insert(args.end(), c.Extra.begin(), c.Extra.end());
        const TChildEnd end = RunReadout(place, args, {{"XDG_DATA_HOME", c.DataHome}}, 120s);
        ASSERT_TRUE(end.Exited) << end.Err;
        EXPECT_EQ(end.Code, 10) << end.Err;  // "gone" failed

        auto rows = SummaryRows(out + "/summary.csv");
        ASSERT_EQ(rows["name"].size(), 10u);
        EXPECT_EQ(rows["name"][9], "health");
        ASSERT_EQ(rows["a"].size(), 10u);
        ASSERT_EQ(rows["b"].size(), 10u);
        ASSERT_EQ(rows["gone"].size(), 10u);
        EXPECT_EQ(rows["a"][2], "succeeded") << rows["a"][4];
        EXPECT_EQ(rows["b"][2], "succeeded") << rows["b"][4];
        EXPECT_EQ(rows["gone"][9], "");
        EXPECT_TRUE(FileExists(out + "/a.csv"));

        const std::string db = c.DataHome + "/quadrelix/history.sqlite";
        if (!c.Kept) {
            EXPECT_EQ(rows["a"][9], "");
            EXPECT_EQ(rows["b"][9], "");
            EXPECT_FALSE(FileExists(db));
            continue;
        }
        // The first read-out of a unit is its baseline: it passes every rule.
        EXPECT_EQ(rows["a"][9], "pass");
        EXPECT_EQ(rows["b"][9], "pass");
        TSqliteHistoryStore store(db);
        EXPECT_EQ(store.Units().size(), 2u);  // nothing of the failed unit
        EXPECT_TRUE(store.Readouts({"Hall A"}).empty());
        for (const auto& [name, port] : {std::pair{"a", "COM1"}, std::pair{"b", "COM2"}}) {
            SCOPED_TRACE(name);
            const auto kept = store.Readouts({name, true});
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(kept[0].Source, TReadoutSource::Command);
            EXPECT_EQ(kept[0].Location, "Hall A");
            EXPECT_EQ(kept[0].Port, port);
            EXPECT_EQ(kept[0].Host, ThisHost());
            EXPECT_EQ(*store.Bytes(kept[0].Id), ReadFileBytes(out + "/" + name + ".csv"));
        }
    }
}

// The metrics of a kept read-out carry the health the history gave it, with
// the first reason, and pass promtool: the first read-out is the unit's
// baseline and passes, a fault lamp lit since then raises an alarm, and
// without the history there is no health to tell.
TEST(ReadoutInventory, MetricsCarryTheHealthOfEachKeptReadout)
{
    TReadoutPlace place;
    TUnitSim sim;
    sim.PublishAs(place.Links(), "COM1");
    const std::string inventory = place.File("units.txt");
    std::ofstream(inventory) << "press;COM1;Hall P\n";
    const std::string prom = place.File("prom");
    fs::create_directories(prom);
    const std::string promtool = Promtool();
    const std::string l = R"(unit="press",location="Hall P")";

    TSimUnitData faulty = TSimUnitData::Sample();
    faulty.Lists[6] = MakeListReply({"1", "0", "0", "0", "1", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
    struct TStep {
        const char* What;
        TSimUnitData Data;
        std::vector<std::string> Extra;
        std::vector<std::string> Lines;  // empty: no health at all
    } const steps[] = {
        {"baseline",
         TSimUnitData::Sample(),
         {},
         {"quadrelix_unit_health{" + l + "} 0",
          "quadrelix_unit_health_info{" + l + R"(,level="pass",rule="",reason=""} 1)"}},
        {"fault lamp lit",
         faulty,
         {},
         {"quadrelix_unit_health{" + l + "} 2",
          "quadrelix_unit_health_info{" + l +
              R"(,level="alarm",rule="fault-flags",reason="fault flags newly on since the baseline: Common Fault; )"
              R"(beyond the alarm limit: a serious fault newly on"} 1)"}},
        {"no history", faulty, {"--no-history"}, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.What);
        sim.SetData(step.Data);
        std::vector<std::string> args = {"--inventory", inventory, "--textfile", prom, "--retries", "0", "--quiet"};
        args.insert(args.end(), step.Extra.begin(), step.Extra.end());
        const TChildEnd end = RunReadout(place, args, {{"XDG_DATA_HOME", place.File("xdg")}}, 120s);
        ASSERT_TRUE(end.Exited) << end.Err;
        ASSERT_EQ(end.Code, 0) << end.Err;
        const std::string text = ReadFileBytes(prom + "/press.prom");
        for (const std::string& line : step.Lines) {
            EXPECT_NE(("\n" + text).find("\n" + line + "\n"), std::string::npos) << line << "\n" << text;
        }
        if (step.Lines.empty()) {
            EXPECT_EQ(text.find("quadrelix_unit_health"), std::string::npos) << text;
        }
        if (!promtool.empty()) {
            EXPECT_EQ(Shell(promtool + " check metrics < " + prom + "/press.prom >&2"), 0);
        }
    }
    if (promtool.empty())
        std::fprintf(stderr,
                     "promtool is not installed (Debian package prometheus): the metrics were not checked by it\n");
}
