// quadrelix-readout as a process against the simulated unit: the wall time of
// a full read-out beside the upload's binding waits and the program's own
// start (a run that builds the windows and ends), and the lines per second
// of --watch.
// Run: bench_readout [read-outs (0: none)] [watch seconds]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "BenchRig.h"

extern char** environ;

namespace {

struct TRun {
    int Code = -1;
    double WallMs = 0;
};

// Runs the program with its output in `out` and standard error in `err`.
TRun Run(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out,
         const std::string& err)
{
    std::vector<std::string> argv = {QX_READOUT_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp, envp;
    for (const std::string& a : argv)
        argp.push_back(const_cast<char*>(a.c_str()));
    argp.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    TRun run;
    const double start = WallMs();
    pid_t pid = -1;
    if (::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    run.WallMs = WallMs() - start;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

std::size_t CountLines(const std::string& path)
{
    std::size_t n = 0;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        for (int c; (c = std::fgetc(f)) != EOF;)
            n += c == '\n';
        std::fclose(f);
    }
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    const int readouts = argc > 1 ? std::max(0, std::atoi(argv[1])) : 3;  // 0: the watch alone
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

    // The program's own port links, and no system device at all.
    TTempDir dir;
    const std::string runtime = dir.Make("runtime"), links = dir.Make("runtime/quadrelix/ports");
    const std::string dev = dir.Make("dev"), sys = dir.Make("sys"), files = dir.Make("files");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    env.push_back("QUADRELIX_DEV_DIR=" + dev);
    env.push_back("QUADRELIX_SYS_DIR=" + sys);
    const std::string out = files + "/out", err = files + "/err";

    // The start: the windows built (no port to find) and torn down again.
    double startBest = 1e300;
    for (int i = 0; i < 3; ++i)
        startBest = std::min(startBest, Run({"--list-ports"}, env, out, err).WallMs);

    TUnitSim unit;
    unit.PublishAs(links, "COM1");
    const double bound = UploadBindingWaitsMs();
    int status = 0;
    for (const bool discover : {false, true}) {
        if (readouts == 0)
            break;
        double best = 1e300, sum = 0;
        for (int i = 0; i < readouts; ++i) {
            std::vector<std::string> args = {"--output", files + "/unit.csv", "--pdf", files + "/unit.pdf"};
            if (!discover)
                args.insert(args.begin(), {"--port", "COM1"});
            const TRun run = Run(args, env, out, err);
            if (run.Code != 0) {
                std::fprintf(stderr, "read-out %d ended with exit code %d\n", i + 1, run.Code);
                status = 1;
            }
            best = std::min(best, run.WallMs);
            sum += run.WallMs;
        }
        const double limit = 1.03 * bound + startBest;
        std::printf("read-out to file and PDF%s (%d runs)  wall mean %8.1f ms  best %8.1f ms   binding waits %8.1f ms"
                    "   start %6.1f ms   limit 1.03 x waits + start %8.1f ms   best/limit %.3f\n",
                    discover ? ", port found by discovery" : ", --port COM1", readouts, sum / readouts, best, bound,
                    startBest, limit, best / limit);
    }

    unit.ClearRecord();
    const TRun watch = Run({"--port", "COM1", "--watch", std::to_string(seconds)}, env, out, err);
    const std::size_t lines = CountLines(out);
    // The pace of the lines themselves, from the unit's record of the commands.
    double paceMs = 0;
    {
        std::vector<TReceivedCommand> angles;
        for (const TReceivedCommand& c : unit.Commands())
            if (c.Text == "angle")
                angles.push_back(c);
        if (angles.size() > 1)
            paceMs = std::chrono::duration<double, std::milli>(angles.back().At - angles.front().At).count() /
                     double(angles.size() - 1);
    }
    std::printf("--watch %d (process %.1f s)  %zu lines = %.2f per second of watching, one every %.1f ms = %.2f per "
                "second (goal: at least 9.5)   exit code %d\n",
                seconds, watch.WallMs / 1000, lines, double(lines) / seconds, paceMs,
                paceMs > 0 ? 1000.0 / paceMs : 0.0, watch.Code);
    if (watch.Code != 0)
        status = 1;
    return status;
}
