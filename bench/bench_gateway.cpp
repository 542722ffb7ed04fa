// The gateway's figures against a real mosquitto broker on the loopback:
//  1. a read-out's message on the broker after the read-out's end (goal: 50 ms),
//  2. 100 units' outbox, made while the broker was away, delivered after the
//     reconnect (goal: under 5 s),
//  3. the time from the broker's return to the gateway's reconnect, after
//     outages of 2, 10 and 30 s (goal: within 5 s, whatever the outage),
//  4. the gateway program's peak memory with 100 simulated units (goal: under
//     60 MiB), when the program and the simulator are given.
// Usage: bench_gateway [--units N] [--rounds N] [--program PATH --sim PATH]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "BrokerFixture.h"
#include "GatewayFixture.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Notes when each read-out ended.
class TTimedReader : public TScriptedReader {
public:
    // Times the end of each read-out as soon as the scripted read-out returns. The time is added
    // under the mutex so that Ends can copy the list while read-outs are still arriving.
    TSessionResult ReadOut(const TInventoryUnit& unit, TSessionControl& control) override
    {
        TSessionResult r = TScriptedReader::ReadOut(unit, control);
        std::lock_guard lock(mutex_);
        ends_.push_back(Clock::now());
        return r;
    }
    // Returns a copy taken under the lock, so the caller can index it while the gateway keeps
    // appending.
    std::vector<Clock::time_point> Ends() const
    {
        std::lock_guard lock(mutex_);
        return ends_;
    }

private:
    // Mutable so that the const Ends can still lock it.
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> ends_;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Builds n inventory units named unit1 to unitN on COM1 to COMN, with the index also in the fifth
// field. For example, Units(2) gives unit1 on COM1 and unit2 on COM2.
std::vector<TInventoryUnit> Units(int n)
{
    std::vector<TInventoryUnit> units;
    for (int i = 1; i <= n; ++i) {
        const std::string name = "unit" + std::to_string(i);
        units.push_back({name, "COM" + std::to_string(i), name, "", i, 0});
    }
    return units;
}

// Measures how long a read-out's message takes to reach a live subscriber after the read-out ends.
// The gateway reads the unit once as it starts, and each further round is triggered by a "now"
// command.
bool Latency(int rounds)
{
    TTempDir dir;
    TBroker broker(dir, {});
    if (!broker.Start()) return false;
    TSubscriber live(broker, {});
    if (!live.Connect("bench/+/readout")) return false;
    // Subscribes to a topic nothing publishes on; this client only sends the read-out commands.
    TSubscriber commander(broker, {"commander"});
    if (!commander.Connect("nothing/here")) return false;
    TTimedReader reader;
    // A zero read-out time keeps the reader's own duration out of the delays.
    reader.ReadoutTime = 0ms;
    TRecordingHistory history;
    TCapturedLog log;
    TGatewayConfig config;
    config.Broker = ParseBroker(broker.Url());
    config.Prefix = "bench";
    TRunningGateway gateway(config, Units(1), reader, history, dir.File("history.sqlite"), "", log);
    // The first message comes from the start-up read-out. The i-th command therefore raises the
    // count to i + 1.
    if (!live.WaitForCount("bench/unit1/readout", 1)) return false;
    for (int i = 1; i < rounds; ++i) {
        commander.Publish("bench/unit1/set/readout", "now");
        if (!live.WaitForCount("bench/unit1/readout", static_cast<std::size_t>(i) + 1)) return false;
    }
    const auto ends = reader.Ends();
    const auto arrivals = live.On("bench/unit1/readout");
    std::vector<double> delays;
    // Pairs the i-th end with the i-th arrival. Taking the smaller count keeps both indices in
    // range.
    for (std::size_t i = 0; i < std::min(ends.size(), arrivals.size()); ++i) delays.push_back(Ms(arrivals[i].At - ends[i]));
    std::sort(delays.begin(), delays.end());
    // The percentiles are sorted positions. With 30 rounds, the median is delays[15], the 90th
    // percentile is delays[27], and the maximum is the last.
    std::printf("read-out end -> message at a subscriber, %zu read-outs (recorded in SQLite first):\n"
                "  median %.1f ms, 90th percentile %.1f ms, max %.1f ms   (goal: 50 ms)\n",
                delays.size(), delays[delays.size() / 2], delays[delays.size() * 9 / 10], delays.back());
    return true;
}

// Measures delivery of an outbox that filled while the broker was down. The broker is stopped
// before the gateway starts, so every read-out must queue. The clock then runs from the gateway's
// logged connect.
bool Outbox(int units)
{
    TTempDir dir;
    // Persistence lets the broker keep the watcher's session across its own stop and start.
    TBroker broker(dir, {.Persistent = true});
    if (!broker.Start()) return false;
    // A kept session, so the broker holds what arrives while we reconnect.
    TSubscriber live(broker, {.ClientId = "bench-watcher", .CleanSession = false});
    if (!live.Connect("bench/+/readout")) return false;
    broker.Stop();

    TScriptedReader reader;
    reader.ReadoutTime = 0ms;
    TRecordingHistory history;
    TCapturedLog log;
    TGatewayConfig config;
    config.Broker = ParseBroker(broker.Url());
    config.Prefix = "bench";
    TRunningGateway gateway(config, Units(units), reader, history, dir.File("history.sqlite"), "", log);
    // Waits up to 30 s for all units to be recorded, so the outbox holds them before the broker
    // returns.
    const auto madeBy = Clock::now() + 30s;
    while (history.Kept().size() < static_cast<std::size_t>(units) && Clock::now() < madeBy)
        std::this_thread::sleep_for(10ms);
    std::printf("%d read-outs made while the broker is away; %lld messages in the outbox\n", units,
                static_cast<long long>(gateway.Outbox().PendingCount()));
    if (!broker.Start()) return false;
    if (!log.WaitFor("connected to the broker", 90s)) {
        std::fprintf(stderr, "the gateway did not connect:\n%s", log.Text().c_str());
        return false;
    }
    const auto connected = Clock::now();
    if (!live.WaitFor([units](const std::vector<TReceived>& all) { return all.size() >= static_cast<std::size_t>(units); },
                      60s))
        return false;
    // The arrival time of the units-th message, which is the last one needed.
    const auto last = live.Messages()[static_cast<std::size_t>(units) - 1].At;
    // Acknowledged means out of the outbox.
    const auto drainedBy = Clock::now() + 30s;
    while (gateway.Outbox().PendingCount() > 0 && Clock::now() < drainedBy) std::this_thread::sleep_for(5ms);
    const auto drained = Clock::now();
    std::printf("after the reconnect: all %d read-outs at the subscriber in %.0f ms, the outbox empty in %.0f ms"
                "   (goal: under 5 s)\n",
                units, Ms(last - connected), Ms(drained - connected));
    return true;
}

// Each return of the broker against the gateway's production settings: the
// pause between tries grows to its cap, so the longest outage shows the cap.
bool Reconnect()
{
    TTempDir dir;
    TBroker broker(dir, {});
    if (!broker.Start())
        return false;
    TScriptedReader reader;
    reader.ReadoutTime = 0ms;
    TRecordingHistory history;
    TCapturedLog log;
    TGatewayConfig config;
    config.Broker = ParseBroker(broker.Url());
    config.Prefix = "bench";
    TRunningGateway gateway(config, Units(1), reader, history, dir.File("history.sqlite"), "", log);
    // Counts every "connected to the broker" line in the log. A count above the one taken before
    // the outage marks the reconnect, for example going from 1 to 2 after the first outage.
    const auto connects = [&log] {
        const std::string text = log.Text();
        std::size_t n = 0;
        for (auto at = text.find("connected to the broker"); at != std::string::npos;
             at = text.find("connected to the broker", at + 1))
            ++n;
        return n;
    };
    if (!log.WaitFor("connected to the broker"))
        return false;
    std::printf("reconnect after the broker's return (production pauses, jittered):\n");
    double worst = 0;
    for (const int outage : {2, 10, 30}) {
        const std::size_t before = connects();
        broker.Stop();
        std::this_thread::sleep_for(std::chrono::seconds(outage));
        if (!broker.Start())
            return false;
        const auto back = Clock::now();
        // Polls every 5 ms for up to 90 s after the broker's return.
        while (connects() == before && Clock::now() < back + 90s)
            std::this_thread::sleep_for(5ms);
        if (connects() == before) {
            std::fprintf(stderr, "the gateway did not reconnect:\n%s", log.Text().c_str());
            return false;
        }
        const double ms = Ms(Clock::now() - back);
        worst = std::max(worst, ms);
        std::printf("  after %2d s away: connected %.0f ms after the broker was back\n", outage, ms);
    }
    std::printf("  worst %.0f ms   (goal: within 5 s)\n", worst);
    return true;
}

// Reads VmHWM, the process's peak resident set in kB, from its /proc status. strtol skips the
// spaces after the label. The function returns -1 when the file or the line cannot be read.
long PeakKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Starts the simulator and the gateway program as child processes. It then waits until each unit
// has published availability and reports the gateway's peak memory.
bool Memory(const std::string& program, const std::string& sim, int units)
{
    TTempDir dir;
    TBroker broker(dir, {});
    if (!broker.Start()) return false;
    const std::string links = dir.File("ports");
    const pid_t simPid = fork();
    if (simPid == 0) {
        execl(sim.c_str(), sim.c_str(), "--count", std::to_string(units).c_str(), "--links", links.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // The simulator makes its links as it starts.
    for (int i = 0; i < 200 && !std::filesystem::exists(links + "/COM" + std::to_string(units)); ++i)
        std::this_thread::sleep_for(50ms);
    std::string inventory;
    for (int i = 1; i <= units; ++i) {
        const std::string link = links + "/COM" + std::to_string(i);
        // Each inventory line pairs the unit's name with the device that its link points to.
        inventory += "unit" + std::to_string(i) + ";" + std::filesystem::read_symlink(link).string() + "\n";
    }
    const std::string inventoryFile = dir.Write("units.txt", inventory);
    TSubscriber live(broker, {});
    if (!live.Connect("bench/+/availability")) return false;
    const pid_t gw = fork();
    if (gw == 0) {
        const int null = open("/dev/null", O_WRONLY);
        // Discards the gateway's error output so that it does not mix with the bench's report.
        dup2(null, 2);
        execl(program.c_str(), program.c_str(), "--broker", broker.Url().c_str(), "--inventory", inventoryFile.c_str(),
              "--prefix", "bench", "--database", dir.File("history.sqlite").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto start = Clock::now();
    // Waits up to 180 s for at least one availability message per unit.
    const bool all = live.WaitFor(
        [units](const std::vector<TReceived>& got) { return got.size() >= static_cast<std::size_t>(units); }, 180s);
    const double seconds = Ms(Clock::now() - start) / 1000;
    std::this_thread::sleep_for(500ms);
    // The peak is read before the gateway is reaped, while its /proc entry still exists.
    const long kib = PeakKiB(gw);
    std::size_t online = 0;
    // Counts only "online" payloads, so any other availability message still counts toward the
    // wait but not here.
    for (auto& m : live.Messages()) online += m.Payload == "online";
    kill(gw, SIGTERM);
    waitpid(gw, nullptr, 0);
    kill(simPid, SIGTERM);
    waitpid(simPid, nullptr, 0);
    std::printf("quadrelix-gateway with %d simulated units: %s, %zu online, in %.1f s; peak RSS %.1f MiB"
                "   (goal: under 60 MiB)\n",
                units, all ? "all read out" : "NOT all read out", online, seconds, kib / 1024.0);
    return all;
}

}  // namespace

int main(int argc, char** argv)
{
    int units = 100, rounds = 30;
    std::string program, sim;
    // Reads options in pairs. A trailing option without a value is ignored, and an unknown option
    // skips its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--units")) units = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--program")) program = argv[i + 1];
        else if (!std::strcmp(argv[i], "--sim")) sim = argv[i + 1];
    }
    if (!HaveProgram("/usr/sbin/mosquitto")) {
        std::fprintf(stderr, "bench_gateway: needs mosquitto (scripts/install-deps)\n");
        return 1;
    }
    bool ok = Latency(rounds);
    // Each stage is called before "&& ok" is evaluated, so a failed stage does not stop the later
    // ones. The exit code still records the failure.
    ok = Outbox(units) && ok;
    ok = Reconnect() && ok;
    // The memory stage runs only when both the gateway program and the simulator are given.
    if (!program.empty() && !sim.empty()) ok = Memory(program, sim, units) && ok;
    return ok ? 0 : 1;
}
