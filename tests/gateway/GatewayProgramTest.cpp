// quadrelix-gateway itself, as a process: its refusals, and two simulated
// units read out and published through a real broker, kept in the history.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "BrokerFixture.h"
#include "UnitSim.h"
#include "gateway/Outbox.h"
#include "history/SqliteHistoryStore.h"

using namespace std::chrono_literals;

namespace {

// The program as a child, its standard error in a file; ended at the latest
// by the destructor.
class TGatewayProcess {
public:
    // The child sends both standard error and standard output into the log file, then runs the
    // gateway binary with the given arguments. If execv fails, the child exits with 127.
    TGatewayProcess(const TTempDir& dir, const std::vector<std::string>& args, const std::string& log = "gateway.log")
        : logFile_(dir.File(log))
    {
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(logFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            dup2(fd, 1);
            std::vector<char*> argv{const_cast<char*>(QX_GATEWAY_BINARY)};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(QX_GATEWAY_BINARY, argv.data());
            _exit(127);
        }
    }
    // Only a process that was never reaped is killed. Wait sets pid_ to -1 once it reaps, so a
    // finished pid is never signalled.
    ~TGatewayProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status, or -1 when it did not end within the wait.
    int Wait(std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    void Signal(int sig) { kill(pid_, sig); }
    // Rereads the whole file on each call, so it shows what the child has written up to now.
    std::string Log() const
    {
        std::ifstream in(logFile_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string logFile_;
    pid_t pid_ = -1;
};

TEST(GatewayProgram, BadSettingsAreRefusedWithExit2AndTheReason)
{
    TTempDir dir;
    // A valid one-line inventory shared by most cases; every other file written here is broken in
    // exactly one way.
    const std::string inventory = dir.Write("units.txt", "press1;/dev/null\n");
    const std::string badKey = dir.Write("bad-key.conf", "inventory = " + inventory + "\ncolour = red\n");
    const std::string badPort = dir.Write("bad-port.txt", "press1;COM99\npress2;/dev/null\n");
    const std::string onePort = dir.Write("one-port.txt", "press1;/dev/null\npress2;/dev/null\n");
    const std::string twice = dir.Write("twice.conf", "inventory = " + inventory + "\ninterval = 1h\ninterval = 2h\n");
    // Each case is a set of arguments and a text its log must contain; every case must end with
    // exit code 2.
    const struct {
        std::vector<std::string> Args;
        std::string Message;
    } cases[] = {
        {{"--config", badKey}, "bad-key.conf:2: unknown key 'colour'"},
        {{"--config", twice}, "twice.conf:3: interval is given twice (line 2)"},
        {{"--inventory=" + inventory, "--interval", "1h", "--interval=2h"}, "--interval is given twice"},
        {{"--inventory", inventory, "--verbose"}, "unknown option --verbose"},
        {{"--inventory", inventory, "--interval", "soon"}, "--interval: bad value 'soon'"},
        {{"--inventory", dir.File("absent.txt")}, "absent.txt"},
        {{"--inventory", badPort}, "quadrelix-gateway: " + badPort + ": line 1: \"COM99\" is not a port name"},
        {{"--inventory", onePort},
         "quadrelix-gateway: " + onePort + ": line 2: \"press2\" is on the port of \"press1\" (line 1)"},
        {{"--inventory", inventory, "--watch", "press7"}, "the unit 'press7' is not in the inventory"},
        {{"--inventory", inventory, "--user", "gw", "--password-file", dir.File("no-password")},
         "cannot read the password file"},
        {{"--inventory", inventory, "--broker", "mqtts://127.0.0.1:1", "--ca-file", dir.File("no-ca.pem")},
         "cannot read the CA file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        TGatewayProcess gateway(dir, c.Args);
        EXPECT_EQ(gateway.Wait(10s), 2) << gateway.Log();
        EXPECT_NE(gateway.Log().find(c.Message), std::string::npos) << gateway.Log();
    }
}

// --check against a real broker with a user: a usable configuration says so
// item by item and exits 0; each fault is named on its item's line, exit 2.
// It keeps no history.
TEST(GatewayProgram, CheckSaysWhatItFoundItemByItem)
{
    if (!HaveProgram("/usr/sbin/mosquitto"))
        GTEST_SKIP() << "mosquitto is not installed";
    TTempDir dir;
    TBroker broker(dir, {.User = "gw", .Password = "s3cret"});
    ASSERT_TRUE(broker.Start()) << broker.Log();
    TUnitSim press1;
    // press1 is on the simulator's device path. The expected output shows that press2's serial
    // server is checked by resolving its address, not by connecting to it.
    dir.Write("units.txt", "press1;" + press1.SlavePath() + ";Hall 3\npress2;tcp://127.0.0.1:4001\n");
    dir.Write("gw.password", "s3cret\n");
    dir.Write("wrong.password", "guess\n");
    dir.Write("no-device.txt", "press1;" + press1.SlavePath() + "\npress9;/dev/ttyQX-none\n");
    dir.Write("bad-lines.txt", "press1;COM99\n;COM1\npress3;" + press1.SlavePath() + "\n");
    const std::string common = "user = gw\ndatabase = history.sqlite\n";
    // Writes a configuration with the broker URL, inventory and password file, followed by the
    // shared user and database lines.
    const auto config = [&](const std::string& name, const std::string& inventory, const std::string& url,
                            const std::string& password) {
        return dir.Write(name, "broker = " + url + "\ninventory = " + inventory + "\npassword-file = " + password +
                                   "\n" + common);
    };
    // The port FreeLoopbackPort returns, where the test expects no broker to answer.
    const std::string nobody = "mqtt://127.0.0.1:" + std::to_string(FreeLoopbackPort());
    const struct {
        std::string Config;
        int Exit;
        std::vector<std::string> Lines;
    } cases[] = {
        {config("good.conf", "units.txt", broker.Url(), "gw.password"),
         0,
         {"configuration: ok: " + dir.File("good.conf"), "inventory " + dir.File("units.txt") + ": ok: 2 unit(s)",
          "unit press1 (line 1): ok: Device: " + press1.SlavePath(),
          "unit press2 (line 2): ok: the serial server 127.0.0.1:4001; 127.0.0.1 is 127.0.0.1",
          "password file " + dir.File("gw.password") + ": ok: read",
          "broker " + broker.Url() + ": ok: connected as gw, and disconnected"}},
        {config("no-broker.conf", "units.txt", nobody, "gw.password"),
         2,
         {"unit press1 (line 1): ok:", "broker " + nobody + ": problem: cannot reach the broker"}},
        {config("wrong-password.conf", "units.txt", broker.Url(), "wrong.password"),
         2,
         {"broker " + broker.Url() + ": problem: the broker refused the connection"}},
        {config("no-device.conf", "no-device.txt", broker.Url(), "gw.password"),
         2,
         {"unit press1 (line 1): ok:", "unit press9 (line 2): problem: /dev/ttyQX-none",
          "broker " + broker.Url() + ": ok:"}},
        {config("bad-lines.conf", "bad-lines.txt", broker.Url(), "gw.password"),
         2,
         {"inventory " + dir.File("bad-lines.txt") + ": problem: line 1:",
          "inventory " + dir.File("bad-lines.txt") + ": problem: line 2:", "broker " + broker.Url() + ": ok:"}},
        {dir.Write("bad-key.conf", "inventory = units.txt\ncolour = red\n"),
         2,
         {"configuration: problem: " + dir.File("bad-key.conf") + ":2: unknown key 'colour'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Config);
        TGatewayProcess gateway(dir, {"--config", c.Config, "--check"});
        EXPECT_EQ(gateway.Wait(30s), c.Exit) << gateway.Log();
        for (const auto& line : c.Lines)
            EXPECT_NE(("\n" + gateway.Log()).find("\n" + line), std::string::npos) << line << "\n" << gateway.Log();
    }
    // No case may create the database, not even the good one.
    EXPECT_FALSE(std::filesystem::exists(dir.File("history.sqlite"))) << "--check keeps no history";
}

TEST(GatewayProgram, TwoSimulatedUnitsPublishedAndKeptInTheHistory)
{
    if (!HaveProgram("/usr/sbin/mosquitto"))
        GTEST_SKIP() << "mosquitto is not installed";
    TTempDir dir;
    TBroker broker(dir, {});
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // The second unit differs in firmware and angle so that the two units' payloads can be told
    // apart. The angle "1234" is expected to be published as "123.4".
    TSimUnitData second = TSimUnitData::Sample();
    second.Firmware = "TU-200 V2.15";
    second.Angle = "1234";
    TUnitSim press1;
    TUnitSim press2(second);
    // The inventory starts with a comment line; press1 has a location and a description, while
    // press2 has only its name and port.
    const std::string inventory =
        dir.Write("units.txt", "# hall 3\npress1;" + press1.SlavePath() + ";Hall 3 press 1;the first\npress2;" +
                                   press2.SlavePath() + "\n");
    const std::string database = dir.File("history.sqlite");

    TSubscriber live(broker, {});
    ASSERT_TRUE(live.Connect("plant/#"));
    // A one-hour interval: during the test, only the start-up read-outs and the commanded one
    // happen.
    TGatewayProcess gateway(dir, {"--broker", broker.Url(), "--inventory", inventory, "--prefix", "plant", "--database",
                                  database, "--watch", "press2", "--interval", "1h"});
    ASSERT_TRUE(live.WaitFor(
        [](const std::vector<TReceived>& all) {
            for (const char* t : {"plant/press1/readout", "plant/press2/readout", "plant/press1/health",
                                  "plant/press2/health", "plant/press1/availability", "plant/press2/availability"})
                if (CountOn(all, t) == 0)
                    return false;
            return CountOn(all, "plant/press2/angle") >= 3;
        },
        90s))
        << gateway.Log();

    EXPECT_EQ(live.On("plant/gateway/state").front().Payload, "online");
    const std::string readout1 = live.On("plant/press1/readout").front().Payload;
    const std::string readout2 = live.On("plant/press2/readout").front().Payload;
    EXPECT_NE(readout1.find("\"text\":\"TU-200 V2.14\""), std::string::npos) << readout1;
    EXPECT_NE(readout2.find("\"text\":\"TU-200 V2.15\""), std::string::npos) << readout2;
    EXPECT_NE(readout1.find("\"location\":\"Hall 3 press 1\""), std::string::npos);
    EXPECT_NE(readout1.find("\"description\":\"the first\""), std::string::npos);
    EXPECT_GT(JsonInt(readout1, "readoutId"), 0);
    EXPECT_NE(live.On("plant/press1/health").front().Payload.find("\"health\":\"pass\""), std::string::npos);
    EXPECT_EQ(live.On("plant/press1/availability").front().Payload, "online");
    EXPECT_EQ(live.On("plant/press2/angle").back().Payload, "123.4");
    EXPECT_TRUE(live.On("plant/press1/angle").empty());

    // A read-out now, by command; the watched unit's read-out pauses its watch.
    TSubscriber commander(broker, {"commander"});
    ASSERT_TRUE(commander.Connect("nothing/here"));
    ASSERT_TRUE(commander.Publish("plant/press2/set/readout", "now"));
    ASSERT_TRUE(live.WaitForCount("plant/press2/readout", 2, 60s)) << gateway.Log();
    EXPECT_GT(JsonInt(live.On("plant/press2/readout")[1].Payload, "readoutId"), JsonInt(readout2, "readoutId"));
    const std::size_t anglesBefore = live.On("plant/press2/angle").size();
    EXPECT_TRUE(live.WaitForCount("plant/press2/angle", anglesBefore + 3)) << "the watch resumes";

    // SIGTERM is a clean stop: the process must exit with 0 and leave "offline" as the gateway
    // state.
    gateway.Signal(SIGTERM);
    EXPECT_EQ(gateway.Wait(15s), 0) << gateway.Log();
    ASSERT_TRUE(
        live.WaitFor([](const std::vector<TReceived>& all) { return CountOn(all, "plant/gateway/state") >= 2; }));
    EXPECT_EQ(live.On("plant/gateway/state").back().Payload, "offline");

    // Kept in the history: three read-outs, each as its data file.
    TSqliteHistoryStore history(database);
    std::size_t kept = 0;
    for (const auto& unit : history.Units()) {
        kept += static_cast<std::size_t>(unit.Count);
        EXPECT_TRUE(unit.Unit.Named) << unit.Unit.Name << " is kept under its location, not its name";
    }
    // Three read-outs: one per unit at start-up, plus press2's commanded one.
    EXPECT_EQ(kept, 3u);
}

// A gateway killed with SIGKILL three times and started again each time, with
// four units and a subscriber that stays: every read-out reaches it exactly
// once. What the broker acknowledged is not published again; what was made
// while the broker was away and never reached it comes after the restart.
TEST(GatewayProgram, KilledAndRestartedEveryReadoutArrivesOnce)
{
    if (!HaveProgram("/usr/sbin/mosquitto"))
        GTEST_SKIP() << "mosquitto is not installed";
    TTempDir dir;
    // Persistent, so that the subscriber's session outlives the outage below.
    TBroker broker(dir, {.Persistent = true});
    ASSERT_TRUE(broker.Start()) << broker.Log();
    constexpr int kUnits = 4;
    std::vector<std::unique_ptr<TUnitSim>> sims;
    std::string inventory;
    for (int i = 1; i <= kUnits; ++i) {
        sims.push_back(std::make_unique<TUnitSim>());
        inventory += "press" + std::to_string(i) + ";" + sims.back()->SlavePath() + "\n";
    }
    const std::vector<std::string> args = {"--broker",   broker.Url(), "--inventory", dir.Write("units.txt", inventory),
                                           "--prefix",   "plant",      "--database",  dir.File("history.sqlite"),
                                           "--interval", "1h"};
    TSubscriber live(broker, {.ClientId = "restart-watcher", .CleanSession = false});
    ASSERT_TRUE(live.Connect("plant/#"));
    // Counts the messages whose topic ends in "/readout".
    const auto readouts = [](const std::vector<TReceived>& all) {
        std::size_t n = 0;
        for (const auto& m : all)
            n += m.Topic.size() > 8 && m.Topic.compare(m.Topic.size() - 8, 8, "/readout") == 0;
        return n;
    };
    // Opens the outbox on the gateway's database file afresh for each count, reading what the
    // gateway process has stored so far.
    const auto pending = [&] { return TOutbox(dir.File("history.sqlite")).PendingCount(); };
    const auto acknowledged = [&] {
        // Polls for up to 10 s (200 × 50 ms).
        for (int i = 0; i < 200 && pending() > 0; ++i)
            std::this_thread::sleep_for(50ms);
        return pending() == 0;
    };

    // Two runs, each killed once the broker has acknowledged everything.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        TGatewayProcess gateway(dir, args, "run" + std::to_string(run) + ".log");
        // Every run reads out all four units at start-up, so after run r the subscriber holds 4 ×
        // r read-outs.
        ASSERT_TRUE(live.WaitFor([&](const auto& all) { return readouts(all) >= std::size_t(kUnits * run); }, 90s))
            << gateway.Log();
        ASSERT_TRUE(acknowledged()) << gateway.Log();
        gateway.Signal(SIGKILL);
        EXPECT_EQ(gateway.Wait(10s), 128 + SIGKILL);
    }

    // A run while the broker is away, killed before it could send anything.
    ASSERT_TRUE(live.Settle());
    broker.Stop();
    {
        TGatewayProcess gateway(dir, args, "run3.log");
        // Polls for up to 90 s (1800 × 50 ms) until three pending messages per unit are stored, 12
        // for four units.
        for (int i = 0; i < 1800 && pending() < 3 * kUnits; ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_EQ(pending(), 3 * kUnits) << gateway.Log();
        gateway.Signal(SIGKILL);
        EXPECT_EQ(gateway.Wait(10s), 128 + SIGKILL);
    }
    ASSERT_TRUE(broker.Start()) << broker.Log();
    TGatewayProcess gateway(dir, args, "run4.log");
    // Four runs of four read-outs each: 16.
    ASSERT_TRUE(live.WaitFor([&](const auto& all) { return readouts(all) >= std::size_t(kUnits * 4); }, 90s))
        << gateway.Log();
    ASSERT_TRUE(acknowledged()) << gateway.Log();

    // Every read-out once: the ids 1 to 16, each on its own unit's topic.
    std::map<long long, std::string> seen;
    for (const auto& m : live.Messages()) {
        if (m.Topic.find("/readout") == std::string::npos)
            continue;
        const long long id = JsonInt(m.Payload, "readoutId");
        EXPECT_TRUE(seen.emplace(id, m.Topic).second) << "read-out " << id << " came again on " << m.Topic;
    }
    ASSERT_EQ(seen.size(), std::size_t(kUnits * 4)) << gateway.Log();
    // 16 distinct ids, the smallest 1 and the largest 16, means every id from 1 to 16 arrived.
    EXPECT_EQ(seen.begin()->first, 1);
    EXPECT_EQ(seen.rbegin()->first, kUnits * 4);
    EXPECT_EQ(gateway.Log().find("published again"), std::string::npos)
        << "the broker kept the session: nothing retained goes out again\n"
        << gateway.Log();
}

}  // namespace
