// quadrelix-unit-sim: a turning unit at work on a pseudo-terminal, published
// as a COM port in the port-links directory, until SIGINT or SIGTERM.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "UnitSim.h"
#include "WorkingUnit.h"
#include "common/OptionReader.h"
#include "common/ProgramInfo.h"
#include "serial/PortNote.h"
#include "serial/PortMap.h"

namespace {

constexpr int kPortCount = 16;
// Many units reach past COM16; the desktop maps COM1 to COM16, the others
// are opened by their link's path.
constexpr int kMaxCount = 256;
constexpr int kMaxNumber = 1024;

// Creates the missing directories of path, each for this user alone.
bool MakeDirs(const std::string& path)
{
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "quadrelix-unit-sim: cannot create %s: %s\n", part.c_str(), std::strerror(errno));
            return false;
        }
    }
    return true;
}

// A link whose device has gone, left by a simulator that was killed.
bool IsStaleLink(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0;
}

void RemoveStaleLink(const std::string& path)
{
    if (IsStaleLink(path)) {
        ::unlink(path.c_str());
        RemovePortNote(path);
    }
}

// Publishes the unit as the first free name of COMfirst ... COMlast; false
// (after saying why) when none is free or publishing fails otherwise. next
// receives the number after the one taken.
std::optional<std::string> Publish(TUnitSim& sim, const std::string& dir, int first, int last, int* next = nullptr)
{
    for (int n = first; n <= last; ++n) {
        const std::string name = ComPortName(n);
        RemoveStaleLink(dir + "/" + name);
        try {
            sim.PublishAs(dir, name);
            if (next)
                *next = n + 1;
            return name;
        } catch (const std::system_error& e) {
            if (e.code().value() != EEXIST) {
                std::fprintf(stderr, "quadrelix-unit-sim: cannot publish %s: %s\n", name.c_str(), e.what());
                return std::nullopt;
            }
        }
    }
    if (first == last) {
        std::fprintf(stderr, "quadrelix-unit-sim: COM%d is taken in %s\n", first, dir.c_str());
    } else {
        std::fprintf(stderr, "quadrelix-unit-sim: all of COM%d to COM%d are taken in %s\n", first, last, dir.c_str());
    }
    return std::nullopt;
}

// One unit at work: its history and the simulator that answers from it.
struct TSimulatedUnit {
    TSimulatedUnit(std::uint32_t seed, int age) : Unit(seed, age), Sim(Unit.Data()) {}
    TWorkingUnit Unit;
    TUnitSim Sim;
};

// What the command line asks for.
struct TSimOptions {
    int Port = 0;
    int Count = 1;
    bool CountGiven = false;
    std::uint32_t Seed = 1;
    std::string Dir;
    bool Paced = false;
    std::chrono::microseconds EchoDelay{0};
    int Age = 0;
    // Set when the program ends after the parse: --help, --version or a usage error.
    std::optional<int> Exit;
};

TOptionTable SimOptions(TSimOptions& o)
{
    using V = TOption::TValue;
    return {
        {"port", V::Required, "N", "publish as COMN (1..16); default: the first free number",
         [&o](const std::string& v) { o.Port = int(WholeNumberValue(v, 1, kPortCount)); }},
        {"count", V::Required, "N",
         "N units (1.." + std::to_string(kMaxCount) +
             "), each with data of its own, on N ports:\nfrom COMN of --port upwards, else on the first N free "
             "numbers",
         [&o](const std::string& v) {
             o.Count = int(WholeNumberValue(v, 1, kMaxCount));
             o.CountGiven = true;
         }},
        {"seed", V::Required, "S", "the first unit's seed (default 1); unit i has S + i - 1",
         [&o](const std::string& v) { o.Seed = std::uint32_t(WholeNumberValue(v, 0, 0x7FFFFFFF)); }},
        {"links", V::Required, "DIR", "port-links directory; default: " + DefaultPortLinksDir(),
         [&o](const std::string& v) { o.Dir = v; }},
        {"paced", V::None, "", "send at the speed of 9600 baud", [&o](const std::string&) { o.Paced = true; }},
        {"echo-delay", V::Required, "MS",
         "echo each byte MS milliseconds (0 to 1000, fractions\nallowed) after it arrived; default 0",
         [&o](const std::string& v) {
             const std::optional<double> ms = PlainDecimal(v);
             if (!ms || *ms > 1000)
                 throw EUsage("takes milliseconds from 0 to 1000, not \"" + v + "\"");
             o.EchoDelay = std::chrono::microseconds(static_cast<long>(*ms * 1000));
         }},
        {"age", V::Required, "N",
         "a unit worn by N read-outs' worth of cycles (0 to " + std::to_string(TWorkingUnit::kMaxAge) + ", " +
             std::to_string(TWorkingUnit::kCyclesPerReadout) +
             " cycles\neach): stop angles drifted and scattered, brake angles\nand cycle times grown; default 0",
         [&o](const std::string& v) { o.Age = int(WholeNumberValue(v, 0, TWorkingUnit::kMaxAge)); }},
    };
}

std::string UsageText()
{
    TSimOptions unused;
    return "usage: quadrelix-unit-sim [--port N] [--count N [--seed S]] [--links DIR] [--paced]\n"
           "                          [--echo-delay MS] [--age N]\n"
           "       quadrelix-unit-sim -h | --help | --version\n" +
           OptionHelp(SimOptions(unused));
}

TSimOptions ParseArguments(int argc, char** argv)
{
    TSimOptions o;
    try {
        const TOptionsRead read = ReadOptions(SimOptions(o), std::vector<std::string>(argv + 1, argv + argc));
        if (read.Mode == TOptionsRead::TMode::Help) {
            std::fputs(UsageText().c_str(), stdout);
            o.Exit = 0;
        } else if (read.Mode == TOptionsRead::TMode::Version) {
            std::printf("quadrelix-unit-sim %s\n", kQuadrelixVersion);
            o.Exit = 0;
        }
    } catch (const EUsage& e) {
        // One line, and where to read more: the whole usage would bury the reason.
        std::fprintf(stderr, "quadrelix-unit-sim: %s; see \"quadrelix-unit-sim --help\"\n", e.what());
        o.Exit = kExitUsage;
    }
    return o;
}

// Creates the links directory if need be; false (after saying why) when it
// cannot be made or is not safe to publish in.
bool PrepareLinksDir(const std::string& dir)
{
    if (!MakeDirs(dir))
        return false;
    if (!IsTrustedLinksDir(dir)) {
        std::fprintf(stderr,
                     "quadrelix-unit-sim: %s must be a directory of yours that nobody else can write to;"
                     " Quadrelix ignores it otherwise\n",
                     dir.c_str());
        return false;
    }
    return true;
}

// Blocks SIGINT, SIGTERM and SIGHUP in this thread and every thread started
// after it, so that only the serving loop's sigtimedwait takes them.
sigset_t BlockStopSignals()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return stopSignals;
}

// Starts and publishes the units; their port names, or nullopt (after saying
// why) when one cannot be published.
std::optional<std::vector<std::string>> PublishUnits(const TSimOptions& o, std::list<TSimulatedUnit>& units)
{
    std::vector<std::string> names;
    int next = o.Port ? o.Port : 1;
    for (int i = 0; i < o.Count; ++i) {
        TSimulatedUnit& u = units.emplace_back(o.Seed + static_cast<std::uint32_t>(i), o.Age);
        u.Sim.SetPaced(o.Paced);
        if (o.Paced && i == 0 && !u.Sim.RealTimePriority()) {
            std::fprintf(stderr, "quadrelix-unit-sim: no real-time priority for sending (it needs CAP_SYS_NICE or an"
                                 " RLIMIT_RTPRIO above 0); on a busy machine the pace may slip\n");
        }
        u.Sim.SetEchoDelay(o.EchoDelay);
        // One unit keeps its old search; many take consecutive free numbers,
        // or exactly the numbers from --port on.
        std::optional<std::string> name;
        if (!o.CountGiven)
            name = o.Port ? Publish(u.Sim, o.Dir, o.Port, o.Port) : Publish(u.Sim, o.Dir, 1, kPortCount);
        else
            name = o.Port ? Publish(u.Sim, o.Dir, next, next, &next) : Publish(u.Sim, o.Dir, next, kMaxNumber, &next);
        if (!name)
            return std::nullopt;
        names.push_back(*name);
    }
    return names;
}

// The port names on stdout, one a line, for scripts; a note for the operator on stderr.
void AnnounceUnits(const TSimOptions& o, const std::list<TSimulatedUnit>& units, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        std::printf("%s\n", name.c_str());
    std::fflush(stdout);
    if (o.Count == 1)
        std::fprintf(stderr, "quadrelix-unit-sim: turning unit on %s (%s); Ctrl-C ends it\n", names[0].c_str(),
                     units.front().Sim.SlavePath().c_str());
    else
        std::fprintf(stderr, "quadrelix-unit-sim: %d turning units on %s to %s in %s; Ctrl-C ends them\n", o.Count,
                     names.front().c_str(), names.back().c_str(), o.Dir.c_str());
}

// Lets the units work on until a stop signal comes or a unit's line hangs up.
void Serve(std::list<TSimulatedUnit>& units, const sigset_t& stopSignals)
{
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    const timespec tick{0, 50'000'000};
    for (;;) {
        const int sig = sigtimedwait(&stopSignals, nullptr, &tick);
        if (sig > 0)
            break;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last);
        last += elapsed;
        bool hungUp = false;
        for (TSimulatedUnit& u : units) {
            u.Unit.Advance(elapsed);
            u.Sim.SetData(u.Unit.Data());
            hungUp = hungUp || u.Sim.HungUp();
        }
        if (hungUp)
            break;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    TSimOptions options = ParseArguments(argc, argv);
    if (options.Exit)
        return *options.Exit;
    if (options.Dir.empty())
        options.Dir = DefaultPortLinksDir();
    if (!PrepareLinksDir(options.Dir))
        return 1;

    const sigset_t stopSignals = BlockStopSignals();
    try {
        // A list, not a vector: a simulator's thread holds its address.
        std::list<TSimulatedUnit> units;
        const std::optional<std::vector<std::string>> names = PublishUnits(options, units);
        if (!names)
            return 1;
        AnnounceUnits(options, units, *names);
        Serve(units, stopSignals);
        // The simulators' destructors remove the links.
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quadrelix-unit-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
