// What the programs do with their arguments: the desktop program answers
// -h, --help and --version before any window exists and refuses everything else;
// every program prints its name and the project's version.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/CommandLine.h"
#include "common/ProgramInfo.h"
#include "serial/PortMap.h"

namespace {

struct Outcome {
    std::optional<int> exitCode;
    std::string out;
    std::string err;
};

Outcome Handle(std::vector<std::string> args)
{
    args.insert(args.begin(), "quadrelix");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    char* outText = nullptr;
    char* errText = nullptr;
    std::size_t outSize = 0, errSize = 0;
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = open_memstream(&errText, &errSize);
    Outcome o;
    o.exitCode = HandleCommandLine(static_cast<int>(args.size()), argv.data(), out, err);
    std::fclose(out);
    std::fclose(err);
    o.out.assign(outText, outSize);
    o.err.assign(errText, errSize);
    std::free(outText);
    std::free(errText);
    return o;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

}  // namespace

TEST(DesktopCommandLine, AnswersHelpAndVersionAndRefusesEverythingElse)
{
    const std::string usage = "usage: quadrelix [-h | --help | --version]\n";
    const struct {
        std::vector<std::string> args;
        std::optional<int> exitCode;
        std::string out;  // the start of standard output
        std::string err;  // all of standard error
    } cases[] = {
        {{}, std::nullopt, "", ""},
        {{"--version"}, 0, std::string("quadrelix ") + kQuadrelixVersion + "\n", ""},
        {{"--help"}, 0, usage + "\n", ""},
        {{"-h"}, 0, usage + "\n", ""},
        {{"--verbose"}, 2, "", "quadrelix: unknown option --verbose\n" + usage},
        {{"--verbose=1"}, 2, "", "quadrelix: unknown option --verbose\n" + usage},
        {{"data.csv"}, 2, "", "quadrelix: unexpected argument \"data.csv\"\n" + usage},
        {{""}, 2, "", "quadrelix: unexpected argument \"\"\n" + usage},
        // Qt's own options are not taken either: the environment chooses the platform.
        {{"-platform", "offscreen"}, 2, "", "quadrelix: unknown option -platform\n" + usage},
        {{"--version", "--verbose"}, 0, std::string("quadrelix ") + kQuadrelixVersion + "\n", ""},
        // As in every program, the help wins over anything else.
        {{"--version", "--help"}, 0, usage + "\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome o = Handle(c.args);
        EXPECT_EQ(o.exitCode, c.exitCode);
        EXPECT_TRUE(StartsWith(o.out, c.out)) << o.out;
        if (c.out.empty()) {
            EXPECT_EQ(o.out, "");
        }
        EXPECT_EQ(o.err, c.err);
    }
    // --version prints exactly one line.
    EXPECT_EQ(Handle({"--version"}).out, std::string("quadrelix ") + kQuadrelixVersion + "\n");
}

TEST(DesktopCommandLine, HelpNamesThePortLinksDirectoryAndTheManualPage)
{
    const std::string help = Handle({"--help"}).out;
    EXPECT_NE(help.find(DefaultPortLinksDir()), std::string::npos) << help;
    EXPECT_NE(help.find("--version"), std::string::npos);
    EXPECT_NE(help.find("quadrelix(1)"), std::string::npos);
}

namespace {

// A program of this build tree, run to its end with no display at all.
struct ProgramRun {
    int status = -1;  // exit code, 128 + signal, or -1 when it had to be killed
    std::string out;
    std::string err;
};

std::filesystem::path BuildTree()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

// With the X11 platform chosen (x11) and no display, creating the application
// object would end the program: whatever answers came before it. Without x11
// the program chooses its platform itself.
ProgramRun RunWithoutDisplay(const std::filesystem::path& program, const std::vector<std::string>& args,
                             bool x11 = true)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!StartsWith(entry, "DISPLAY=") && !StartsWith(entry, "WAYLAND_DISPLAY=") &&
            !StartsWith(entry, "QT_QPA_PLATFORM="))
            env.push_back(entry);
    }
    if (x11)
        env.push_back("QT_QPA_PLATFORM=xcb");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program.string()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    ProgramRun run;
    if (rc == 0) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string* texts[2] = {&run.out, &run.err};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int open = 2;
        while (open > 0 && std::chrono::steady_clock::now() < deadline) {
            if (::poll(fds, 2, 200) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char buffer[4096];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    texts[i]->append(buffer, static_cast<std::size_t>(n));
                } else {
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        if (open > 0)
            ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (open == 0)
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::close(out[0]);
    ::close(err[0]);
    return run;
}

}  // namespace

TEST(ProgramsCommandLine, EachProgramAnswersWithoutADisplay)
{
    const std::string version = kQuadrelixVersion;
    const struct {
        const char* program;  // within the build tree
        std::vector<std::string> args;
        int status;
        std::string out;  // the start of standard output; "" for none at all
        bool complains;   // something on standard error
        bool x11;         // run on the X11 platform, which has no display here
    } cases[] = {
        {"src/app/quadrelix", {"--version"}, 0, "quadrelix " + version + "\n", false, true},
        {"src/app/quadrelix", {"--help"}, 0, "usage: quadrelix", false, true},
        {"src/app/quadrelix", {"--port", "COM1"}, 2, "", true, true},
        {"sim/quadrelix-unit-sim", {"--version"}, 0, "quadrelix-unit-sim " + version + "\n", false, true},
        {"sim/quadrelix-unit-sim", {"--help"}, 0, "usage: quadrelix-unit-sim", false, true},
        {"sim/quadrelix-unit-sim", {"--colour"}, 2, "", true, true},
        // The read-out program runs offscreen by itself.
        {"src/readout/quadrelix-readout", {"--version"}, 0, "quadrelix-readout " + version + "\n", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + testing::PrintToString(c.args));
        const std::filesystem::path program = BuildTree() / c.program;
        if (!std::filesystem::exists(program))
            continue;  // a tree without this program
        const ProgramRun run = RunWithoutDisplay(program, c.args, c.x11);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(StartsWith(run.out, c.out)) << run.out;
        if (c.out.empty() || c.out.back() == '\n') {
            EXPECT_EQ(run.out, c.out);
        }
        EXPECT_EQ(!run.err.empty(), c.complains) << run.err;
    }

    // The premise: in the same environment the desktop program cannot open its
    // windows, so the answers above came before it tried.
    const ProgramRun windows = RunWithoutDisplay(BuildTree() / "src/app/quadrelix", {});
    EXPECT_NE(windows.status, 0);
    EXPECT_NE(windows.err.find("display"), std::string::npos) << windows.err;
}
