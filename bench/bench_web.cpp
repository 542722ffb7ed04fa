// quadrelix-web's figures: the overview of many units, a unit page with many
// read-outs, and many browsers waiting for live updates at once (the
// server's memory, and how long each waits for a kept read-out).
// Run: bench_web [units] [read-outs per unit] [browsers] [quadrelix-web]
// (defaults 1000, 100, 100, the program of this tree); the unit page's unit
// has 1000 read-outs. Build the program with -DCMAKE_BUILD_TYPE=Release for
// figures that mean something.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <vector>

#include "history/SqlStatement.h"
#include "history/SqliteHistoryStore.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Read-out number i of a unit: the cycle count is 1000 x (i+1), so i = 2 gives "3000"; angles
// cycle through five small values plus offset, and "Unit 0000" alone gets angles rising 0.2 per
// read-out; TakenAt steps one hour per i.
TNewReadout Synthetic(const std::string& unit, int i, int offset)
{
    TNewReadout r;
    r.Bytes = unit + " read-out " + std::to_string(i) + "\r\n";
    r.Data.Location = unit;
    r.Data.edtCntCycles = std::to_string(1000L * (i + 1));
    for (int l = 0; l < AngleListCount; ++l)
        for (int k = 0; k < AngleRowCount; ++k)
            r.Data.Angles[l][k] = 0.3 + 0.1 * ((i * 7 + k * 3 + l) % 5) + (unit == "Unit 0000" ? 0.2 * i : 0) + offset;
    // Slots 5 to 19 get (i+1) x s, e.g. i = 0 gives 5, 6, ... 19.
    for (int s = 5; s < 20; ++s)
        r.Data.CycleCounts[s] = (i + 1) * s;
    r.TakenAt = 1'700'000'000 + 3600LL * i;
    return r;
}

// A TCP connection to the loopback address; -1 when connect fails.
int Connect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One GET on a connection of its own; the whole answer (the server closes).
std::string Get(int port, const std::string& path, const std::string& extra = "")
{
    const int fd = Connect(port);
    if (fd < 0)
        return {};
    // Connection: close makes the server end its answer by closing, which is what stops the recv
    // loop; extra must end in \r\n, since the blank line follows it.
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n" + extra + "\r\n";
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; the result is dropped,
    // and a failed send shows as an empty reply.
    [[maybe_unused]] auto sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        reply.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return reply;
}

// A browser asks for a compressed answer; the figures say both sizes.
const char* Browser = "Accept-Encoding: gzip, deflate, br\r\n";

// Repeats the GET runs times and prints the median and best time and the body size of the last
// reply.
void Timed(int port, const std::string& path, const char* what, int runs, const std::string& extra = "")
{
    std::vector<double> ms;
    std::size_t bytes = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const std::string reply = Get(port, path, extra);
        ms.push_back(MsSince(start));
        // Body bytes follow the blank line that ends the headers: a 1000-byte reply whose headers
        // end at offset 196 gives 800; an empty reply gives 0 through the min.
        bytes = reply.size() - std::min(reply.size(), reply.find("\r\n\r\n") + 4);
        // A status other than 200 is printed, but its time still counts.
        if (reply.rfind("HTTP/1.1 200", 0) != 0)
            std::printf("  %s: %s\n", what, reply.substr(0, reply.find("\r\n")).c_str());
    }
    std::sort(ms.begin(), ms.end());
    // With an even count this is the upper middle: 10 runs give ms[5], the sixth fastest.
    std::printf("%-40s median %8.1f ms, best %8.1f ms, %zu bytes\n", what, ms[ms.size() / 2], ms.front(), bytes);
}

// atol skips the spaces after the key and stops at " kB", giving the number; -1 when no line
// starts with the key.
long StatusKb(pid_t pid, const char* key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    const int units = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    // At least 2 read-outs per unit, at least one unit and one browser.
    const int per = argc > 2 ? std::max(2, std::atoi(argv[2])) : 100;
    const int browsers = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100;
    const std::string program = argc > 4 ? argv[4] : QX_WEB_BINARY;
    // mkdtemp fills in the X's in place, so tmpl then names the created directory.
    char tmpl[] = "/tmp/qx-bench-web-XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    const fs::path dir = tmpl;
    const std::string db = (dir / "history.sqlite").string();
    {
        const auto start = Clock::now();
        TSqliteHistoryStore store(db);
        // Every read-out goes in one transaction, committed once at the end of the block, and the
        // store closes before the server starts.
        TSqlTransaction batch(store.Database());
        char name[32];
        for (int u = 0; u < units; ++u) {
            std::snprintf(name, sizeof name, "Unit %04d", u);
            for (int i = 0; i < per; ++i)
                store.Add(Synthetic(name, i, 0));
        }
        for (int i = 0; i < 1000; ++i)
            store.Add(Synthetic("Long history", i, 0));
        batch.Commit();
        std::printf("history: %d units x %d read-outs and one of 1000, made in %.0f ms\n", units, per, MsSince(start));
    }

    // The server's standard output comes back through this pipe to report the address it listens
    // on.
    int out[2];
    if (::pipe(out) != 0)
        return 1;
    const pid_t pid = ::fork();
    // Port 0 lets the system pick a free port; 127 is the exit code when exec fails.
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::execl(program.c_str(), program.c_str(), "--history", db.c_str(), "--listen", "127.0.0.1:0", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    char said[256] = {};
    // The address must arrive within this one read; said starts zeroed and the read leaves its
    // last byte, so strstr sees a terminated string.
    const ssize_t n = ::read(out[0], said, sizeof said - 1);
    const char* colon = n > 0 ? std::strstr(said, "127.0.0.1:") : nullptr;
    if (!colon) {
        std::fprintf(stderr, "bench_web: %s did not start\n", program.c_str());
        return 1;
    }
    const int port = std::atoi(colon + 10);

    Timed(port, "/", "overview", 10);
    Timed(port, "/", "overview, as a browser asks (compressed)", 10, Browser);
    // %20 is the space in the unit's name.
    Timed(port, "/unit/Long%20history", "unit page, 1000 read-outs", 10);
    Timed(port, "/unit/Long%20history", "unit page, 1000 read-outs, compressed", 10, Browser);
    Timed(port, "/unit/Unit%200000", "unit page, a unit of the overview", 10);
    for (const char* plot : {"counters", "cycle-times", "stop-angles", "brake-angles"})
        Timed(port, std::string("/unit/Long%20history/plot/") + plot + ".svg",
              (std::string("  its plot ") + plot + ", 1000 read-outs").c_str(), 5);
    Timed(port, "/metrics", "/metrics", 3);
    // VmRSS is the current resident size, VmHWM its peak so far.
    std::printf("server after the pages: %ld KiB resident (peak %ld KiB)\n", StatusKb(pid, "VmRSS:"),
                StatusKb(pid, "VmHWM:"));

    // Browsers waiting for live updates; each first hears the current version.
    std::vector<int> fds;
    for (int b = 0; b < browsers; ++b) {
        const int fd = Connect(port);
        const std::string request = "GET /events HTTP/1.1\r\nHost: bench\r\nAccept: text/event-stream\r\n\r\n";
        if (fd < 0 || ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0)
            return 1;
        fds.push_back(fd);
    }
    // Reads until "event: kept" has arrived, the peer closes, or waitMs pass with no data; the
    // wait starts over after each chunk.
    const auto drain = [&](int fd, int waitMs) {
        std::string got;
        char buf[4096];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, waitMs) > 0) {
            const ssize_t k = ::recv(fd, buf, sizeof buf, 0);
            if (k <= 0)
                break;
            got.append(buf, static_cast<std::size_t>(k));
            if (got.find("event: kept") != std::string::npos)
                break;
        }
        return got;
    };
    int connected = 0;
    // This first drain takes each browser's initial event, so the second drain below can only find
    // the newly kept read-out.
    for (int fd : fds)
        connected += drain(fd, 5000).find("event: kept") != std::string::npos;
    std::printf("%d of %d browsers connected for live updates; server %ld KiB resident\n", connected, browsers,
                StatusKb(pid, "VmRSS:"));
    // Taken before the store opens, so the lateness includes opening it and writing the read-out.
    const auto kept = Clock::now();
    {
        TSqliteHistoryStore store(db);
        // Index per and offset 1 make this read-out new to Unit 0001 and different from its
        // others.
        store.Add(Synthetic("Unit 0001", per, 1));
    }
    std::vector<double> late;
    for (int fd : fds) {
        const std::string got = drain(fd, 5000);
        // The drains run one after another, so a later browser's time includes the waits on
        // earlier ones; 1e9 marks one that heard nothing.
        late.push_back(got.find("event: kept") != std::string::npos ? MsSince(kept) : 1e9);
    }
    std::sort(late.begin(), late.end());
    // After sorting, the heard ones come first, so late[heard - 1] is the slowest of them.
    const auto heard = std::count_if(late.begin(), late.end(), [](double v) { return v < 1e9; });
    std::printf("a kept read-out heard by %ld of %d browsers, the last after %.0f ms; server %ld KiB resident "
                "(peak %ld KiB)\n",
                static_cast<long>(heard), browsers, heard ? late[heard - 1] : -1.0, StatusKb(pid, "VmRSS:"),
                StatusKb(pid, "VmHWM:"));
    for (int fd : fds)
        ::close(fd);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    fs::remove_all(dir);
    return 0;
}
