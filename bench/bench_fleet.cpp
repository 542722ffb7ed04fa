// quadrelix-readout --inventory against simulated units, each behind its own
// port of one ser2net on the loopback: the wall time of 64 units read with
// --parallel 64 against one read-out measured in the same run (target 1.15x),
// the run's peak memory (target 400 MiB) and CPU time per unit, and 16 units
// with --parallel 4 against four read-outs (target 1.1x).
// Run: bench_fleet [units (64)] [units of the second run (16)]

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Ser2net.h"
#include "UnitSim.h"
#include "WorkingUnit.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct TRun {
    int Code = -1;
    double WallS = 0;
    double CpuS = 0;     // user and system time of the program
    double PeakMiB = 0;  // its largest resident set
};

TRun Run(const std::vector<std::string>& args, const std::string& log)
{
    std::vector<std::string> argv = {QX_READOUT_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (const std::string& a : argv)
        argp.push_back(const_cast<char*>(a.c_str()));
    argp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    TRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.CpuS = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        run.PeakMiB = double(usage.ru_maxrss) / 1024.0;
    }
    run.WallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

struct TUnit {
    explicit TUnit(std::uint32_t seed) : Sim(TWorkingUnit(seed).Data()) { Sim.SetPaced(true); }
    TUnitSim Sim;
};

// Reads out count units of the server with --parallel parallel; the run and
// how many succeeded (from summary.csv).
TRun Fleet(const TSer2net& server, std::size_t count, int parallel, const std::string& dir, int* succeeded)
{
    const std::string inventory = dir + "/units.txt";
    {
        std::ofstream out(inventory);
        for (std::size_t i = 0; i < count; ++i)
            out << "unit-" << i + 1 << ";" << server.Rfc2217Url(i) << ";bench\n";
    }
    const std::string outDir = dir + "/out-" + std::to_string(count);
    fs::create_directories(outDir);
    const TRun run = Run({"--inventory", inventory, "--parallel", std::to_string(parallel), "--retries", "0",
                          "--output-dir", outDir, "--quiet"},
                         dir + "/fleet.log");
    *succeeded = 0;
    std::ifstream summary(outDir + "/summary.csv");
    for (std::string line; std::getline(summary, line);)
        *succeeded += line.find(";succeeded;") != std::string::npos;
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t many = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const std::size_t some = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 16;
    if (!TSer2net::Unavailable().empty()) {
        std::fprintf(stderr, "bench_fleet: %s\n", TSer2net::Unavailable().c_str());
        return 1;
    }
    char pattern[] = "/tmp/qx-bench-fleet-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);

    std::list<TUnit> units;
    std::vector<std::string> devices;
    for (std::size_t i = 0; i < std::max(many, some); ++i)
        devices.push_back(units.emplace_back(std::uint32_t(i + 1)).Sim.SlavePath());
    TSer2net server(devices);
    std::printf("bench_fleet: %zu simulated units at 9600 baud, each on its own RFC 2217 port of one ser2net\n",
                devices.size());

    // The single read-out reaches the first unit's server through a COM link
    // of a runtime folder of its own, as an operator's link would.
    const std::string links = dir + "/runtime/quadrelix/ports";
    fs::create_directories(links);
    fs::permissions(dir + "/runtime", fs::perms::owner_all);
    fs::permissions(dir + "/runtime/quadrelix", fs::perms::owner_all);
    fs::permissions(links, fs::perms::owner_all);
    fs::create_symlink(server.Rfc2217Url(0), links + "/COM1");
    ::setenv("XDG_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
    // The read-outs are kept in a history of the bench's own, not the user's.
    ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    const TRun one = Run({"--port", "COM1", "--output", dir + "/one.csv"}, dir + "/one.log");
    std::printf("one read-out:          %6.2f s wall, %5.2f s CPU, peak %5.1f MiB (exit %d)\n", one.WallS, one.CpuS,
                one.PeakMiB, one.Code);

    int succeeded = 0;
    const TRun all = Fleet(server, many, int(many), dir, &succeeded);
    std::printf("%zu units, --parallel %zu: %6.2f s wall = %.3f x one read-out (target 1.15), %d succeeded (exit %d)\n",
                many, many, all.WallS, all.WallS / one.WallS, succeeded, all.Code);
    std::printf("    peak %.1f MiB (target 400), %.2f MiB per unit; CPU %.2f s, %.3f s per unit\n", all.PeakMiB,
                all.PeakMiB / double(many), all.CpuS, all.CpuS / double(many));

    const TRun rounds = Fleet(server, some, 4, dir, &succeeded);
    std::printf("%zu units, --parallel 4: %6.2f s wall = %.3f x %zu read-outs (target 1.1), %d succeeded (exit %d)\n",
                some, rounds.WallS, rounds.WallS / (one.WallS * double((some + 3) / 4)), (some + 3) / 4, succeeded,
                rounds.Code);
    std::printf("    peak %.1f MiB; CPU %.3f s per unit\n", rounds.PeakMiB, rounds.CpuS / double(some));
    std::printf("logs in %s\n", dir.c_str());
    return 0;
}
