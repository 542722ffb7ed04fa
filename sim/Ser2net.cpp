/*
 * Runs ser2net as a child process for tests. Start writes a YAML config that gives each device an
 * RFC 2217 accepter and a raw TCP accepter on loopback ports, spawns ser2net in the foreground
 * with its output going to a log in dir_, and polls the kernel's table until every chosen port
 * listens. The constructor tries Start up to three times, because a port FreePort found may be
 * taken before ser2net binds it. Stop sends SIGTERM, or SIGKILL when abrupt, and escalates to
 * SIGKILL if the child does not end. Unavailable runs "ser2net -v" once and keeps the reason,
 * which is empty when ser2net works.
 */
#include "Ser2net.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawnp, so the child inherits this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A port number nobody listens on right now. Another program may take it
// before ser2net does; Start then tries again with other numbers.
int FreePort()
{
    // Binding to port 0 lets the kernel pick an unused port, and getsockname reads that port back.
    // Any failure returns 0. The socket is closed again so that ser2net can bind the number.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// The TCP ports some process listens on, read from the kernel's table so
// that no connection is made (ser2net would open the device for it).
std::vector<int> ListeningPorts()
{
    std::vector<int> ports;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            // The local field is hex "address:port" and "0A" is the listening state. For example,
            // "0100007F:1F90" gives port 0x1F90 = 8080.
            const std::size_t colon = local.rfind(':');
            if (colon == std::string::npos || state != "0A")
                continue;
            ports.push_back(std::stoi(local.substr(colon + 1), nullptr, 16));
        }
    }
    return ports;
}

// Runs args with stdout and stderr into logPath (or nowhere); the child's pid or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::string& logPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Stdin comes from /dev/null. Stdout is appended to the log, and stderr is duplicated from it,
    // so both streams land in the same file.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string out = logPath.empty() ? "/dev/null" : logPath;
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0]. Any nonzero return leaves the result at -1.
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits up to ms for the child to end; its wait status, or -1 while it runs.
int WaitFor(pid_t pid, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        // WNOHANG polls without blocking, every 10 ms until ms has passed. With ms 0 it checks
        // only once.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return status;
        // Returns 0 rather than -1, so callers treat a child that cannot be waited for as ended.
        if (r < 0 && errno != EINTR)
            return 0;  // not ours any more: nothing to wait for
        if (Clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

std::string TSer2net::Unavailable()
{
    // A function-local static, so ser2net -v runs once per process and each later call returns the
    // cached reason.
    static const std::string why = [] {
        const pid_t pid = Spawn({"ser2net", "-v"}, {});
        if (pid < 0)
            return std::string("ser2net is not installed (Debian package ser2net)");
        const int status = WaitFor(pid, 5000);
        if (status == -1) {
            ::kill(pid, SIGKILL);
            WaitFor(pid, 1000);
            return std::string("ser2net -v did not end");
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::string("ser2net -v failed");
        return std::string();
    }();
    return why;
}

TSer2net::TSer2net(const std::string& device, const std::string& line)
    : TSer2net(std::vector<std::string>{device}, line)
{}

TSer2net::TSer2net(const std::vector<std::string>& devices, const std::string& line)
{
    std::string why;
    // Each attempt chooses fresh ports, which gets past a port that another program took in the
    // meantime.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (Start(devices, line, why))
            return;
    }
    throw std::runtime_error("ser2net did not come up: " + why);
}

TSer2net::~TSer2net() { Stop(); }

bool TSer2net::Start(const std::vector<std::string>& devices, const std::string& line, std::string& why)
{
    rfc2217Ports_.clear();
    tcpPorts_.clear();
    std::vector<int> taken;
    // Each FreePort socket is closed before the next call, so the kernel may hand out the same
    // number again. The loop skips numbers already given out in this config.
    const auto freshPort = [&] {
        int port = FreePort();
        while (std::find(taken.begin(), taken.end(), port) != taken.end())
            port = FreePort();
        taken.push_back(port);
        return port;
    };
    const std::string config = dir_.Path() + "/ser2net.yaml";
    {
        std::ofstream out(config, std::ios::trunc);
        out << "%YAML 1.1\n---\n";
        for (std::size_t i = 0; i < devices.size(); ++i) {
            rfc2217Ports_.push_back(freshPort());
            tcpPorts_.push_back(freshPort());
            // Both accepters open the same device with the same line settings. The anchors are
            // numbered by device index, so their names stay distinct.
            out << "connection: &rfc2217-" << i << "\n"
                << "    accepter: telnet(rfc2217),tcp,127.0.0.1," << rfc2217Ports_.back() << "\n"
                << "    connector: serialdev," << devices[i] << "," << line << ",local\n"
                << "connection: &raw-" << i << "\n"
                << "    accepter: tcp,127.0.0.1," << tcpPorts_.back() << "\n"
                << "    connector: serialdev," << devices[i] << "," << line << ",local\n";
        }
        // Checked after all writes: any failed write leaves the stream in a failed state.
        if (!out) {
            why = "cannot write " + config;
            return false;
        }
    }
    // -n: stay in the foreground; -d: log to standard output; -u: no UUCP
    // lock files, which a test has no business leaving in /var/lock.
    pid_ = Spawn({"ser2net", "-n", "-d", "-u", "-c", config}, dir_.Path() + "/ser2net.log");
    if (pid_ < 0) {
        why = "cannot start ser2net";
        return false;
    }
    const auto allListening = [&] {
        const std::vector<int> listening = ListeningPorts();
        return std::all_of(taken.begin(), taken.end(), [&](int port) {
            return std::find(listening.begin(), listening.end(), port) != listening.end();
        });
    };
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
        // The child ended before its ports listened. pid_ is cleared so that Stop signals nothing,
        // and the log becomes the reason.
        if (WaitFor(pid_, 0) != -1) {
            pid_ = -1;
            why = Log();
            return false;
        }
        // taken holds both ports of every device, so this succeeds only once all of them listen.
        if (allListening())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why = "its ports do not listen after 10 s: " + Log();
    // Killed abruptly so that the next attempt starts with no child left running.
    Stop(true);
    return false;
}

void TSer2net::Stop(bool abrupt)
{
    // After a failed Start or an earlier Stop, pid_ is -1, so calling Stop again does nothing.
    if (pid_ <= 0)
        return;
    ::kill(pid_, abrupt ? SIGKILL : SIGTERM);
    // A child that ignores SIGTERM for 3 s is killed with SIGKILL and reaped.
    if (WaitFor(pid_, 3000) == -1) {
        ::kill(pid_, SIGKILL);
        WaitFor(pid_, 3000);
    }
    pid_ = -1;
}

std::string TSer2net::Log() const
{
    // Reads the whole log into a string; this is empty if the log file cannot be opened.
    std::ifstream in(dir_.Path() + "/ser2net.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
