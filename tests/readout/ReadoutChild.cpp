/*
 * Starts a program as a child process in a controlled environment and collects its end, and adds
 * small helpers for reading files and splitting output into lines. TReadoutPlace supplies the
 * directories whose paths go into the child's environment and under which its captured output
 * files lie. TReadoutChild spawns in its constructor. Send signals the child, and Wait reaps it
 * and reads what it wrote; the destructor kills and reaps a child nobody waited for. pid_ is the
 * shared state: once a child is reaped it is -1, and Send and the destructor then do nothing.
 */
#include "ReadoutChild.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

TReadoutPlace::TReadoutPlace()
{
    // Environment and Roots hand out these same strings, so the child and any in-test port map use
    // one set of directories.
    runtime_ = dir_.Make("runtime");
    links_ = dir_.Make("runtime/quadrelix/ports");
    dev_ = dir_.Make("dev");
    sys_ = dir_.Make("sys");
    files_ = dir_.Make("files");
}

std::map<std::string, std::string> TReadoutPlace::Environment() const
{
    return {{"XDG_RUNTIME_DIR", runtime_}, {"QUADRELIX_DEV_DIR", dev_}, {"QUADRELIX_SYS_DIR", sys_}};
}

namespace {

// The test's environment without a display or a chosen Qt platform (the
// program must get along without them), with the additions on top.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& add)
{
    // The last three names are set again from Environment through add, so a value inherited from
    // the test never reaches the child; LC_ALL reaches it only when extraEnv passes one, as with
    // CommaLocale's result.
    static const char* const dropped[] = {"QT_QPA_PLATFORM", "DISPLAY",           "WAYLAND_DISPLAY",  "LC_ALL",
                                          "XDG_RUNTIME_DIR", "QUADRELIX_DEV_DIR", "QUADRELIX_SYS_DIR"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // An entry without '=' gives npos to substr, so the whole entry counts as the name.
        const std::string name = entry.substr(0, entry.find('='));
        // Inherited names that add also sets are dropped so each variable appears once, with add's
        // value.
        bool drop = add.count(name) > 0;
        for (const char* d : dropped)
            drop = drop || name == d;
        if (!drop)
            env.push_back(entry);
    }
    for (const auto& [name, value] : add)
        env.push_back(name + "=" + value);
    return env;
}

}  // namespace

TReadoutChild::TReadoutChild(const TReadoutPlace& place, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& extraEnv, int stderrFd)
    : TReadoutChild(QX_READOUT_BINARY, place, args, extraEnv, stderrFd)
{}

TReadoutChild::TReadoutChild(const std::string& program, const TReadoutPlace& place,
                             const std::vector<std::string>& args, const std::map<std::string, std::string>& extraEnv,
                             int stderrFd)
{
    // Atomic, so children started from different threads of one test still get distinct names: the
    // first writes child-out-0, the next child-out-1.
    static std::atomic<int> serial{0};
    const std::string tag = std::to_string(serial++);
    outPath_ = place.File("child-out-" + tag);
    errPath_ = place.File("child-err-" + tag);

    std::map<std::string, std::string> add = place.Environment();
    // A name in both maps keeps the extraEnv value.
    for (const auto& [name, value] : extraEnv)
        add[name] = value;
    std::vector<std::string> env = ChildEnvironment(add);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());

    // These pointers point into the strings of argv and env, which must stay untouched until
    // posix_spawn has returned.
    std::vector<char*> argp, envp;
    for (std::string& a : argv)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is empty, so a child that reads it gets end of file instead of the test's
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // With a descriptor given, the error file is never created, which is why Wait checks
    // FileExists before reading it.
    if (stderrFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child starts with the default signal handling whatever the test has.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // posix_spawn returns the error number instead of setting errno, hence strerror(rc); argp[0]
    // is used as a path, with no PATH search.
    const int rc = ::posix_spawn(&pid_, argp[0], &actions, &attr, argp.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
}

TReadoutChild::~TReadoutChild()
{
    // After Wait, pid_ is -1 and nothing is done; otherwise SIGKILL and a blocking waitpid leave
    // no zombie behind.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// The child may still be writing, so this can end mid-line.
std::string TReadoutChild::OutSoFar() const { return ReadFileBytes(outPath_); }

void TReadoutChild::Send(int signo) const
{
    if (pid_ > 0)
        ::kill(pid_, signo);
}

TChildEnd TReadoutChild::Wait(std::chrono::milliseconds limit)
{
    TChildEnd end;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // Polls every 10 ms without blocking; past the deadline the child is killed and reaped, and
    // the result keeps its defaults of Exited false, Code -1, Signal 0.
    while (pid_ > 0) {
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            end.TimedOut = true;
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Exit 7 gives Exited true, Code 7, Signal 0; an end by SIGTERM gives Exited false, Code -1,
    // Signal 15.
    if (!end.TimedOut) {
        end.Exited = WIFEXITED(status);
        end.Code = end.Exited ? WEXITSTATUS(status) : -1;
        end.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    // Output is read after a timeout too, so a hung child's partial output is still reported.
    end.Out = ReadFileBytes(outPath_);
    end.Err = FileExists(errPath_) ? ReadFileBytes(errPath_) : std::string();
    return end;
}

TChildEnd RunReadout(const TReadoutPlace& place, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& extraEnv, std::chrono::milliseconds limit)
{
    TReadoutChild child(place, args, extraEnv);
    // Wait reaps the child, so the destructor at return finds pid_ at -1.
    return child.Wait(limit);
}

std::string ReadFileBytes(const std::string& path)
{
    // A path that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    // lstat, so a dangling symbolic link counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // "a\r\nb" gives {"a", "b"}, and a last line without a newline still counts; empty text gives
    // no lines.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string CommaLocale()
{
    // Asked without changing this process's own locale for longer than the question.
    const char* now = std::setlocale(LC_ALL, nullptr);
    // Copied into a std::string because the next setlocale call may overwrite the buffer the
    // returned pointer refers to.
    const std::string saved = now ? now : "C";
    std::string found;
    // The first spelling the C library accepts wins; if neither is accepted, the result stays
    // empty.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
        if (std::setlocale(LC_ALL, name)) {
            found = name;
            break;
        }
    }
    std::setlocale(LC_ALL, saved.c_str());
    return found;
}
