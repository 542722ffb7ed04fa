// Forwarding to the plant's server: N read-outs kept on P PCs (separate local
// files) forwarded at once into one PostgreSQL server, in read-outs per
// second; and what keeping a read-out and forwarding it adds to its end.
//
//   bench_forward [read-outs] [PCs] [URL]
//
// Without URL, a server of its own is started as the tests start it (initdb
// in a temporary folder, as nobody when run as root; fsync on).

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/plant/PgServer.h"
#include "history/Forwarder.h"
#include "history/Keeper.h"
#include "history/PgHistoryStore.h"
#include "history/SqliteHistoryStore.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

TNewReadout Readout(const std::string& pc, int i)
{
    TNewReadout r;
    r.Bytes = pc + " read-out " + std::to_string(i) + std::string(6000, 'x');  // about a data file's size
    r.Data.Location = "Line " + std::to_string(i % 50);
    r.Data.edtCntCycles = std::to_string(1000 + i);
    r.TakenAt = 1'700'000'000 + i;
    r.Source = TReadoutSource::Command;
    r.Host = pc;
    return r;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv)
{
    const int total = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int pcs = argc > 2 ? std::atoi(argv[2]) : 8;
    std::unique_ptr<TPgServer> own;
    std::string uri = argc > 3 ? argv[3] : "";
    if (uri.empty()) {
        own = std::make_unique<TPgServer>(false);
        if (!own->Ok()) {
            std::fprintf(stderr, "bench_forward: %s\n", own->Why().c_str());
            return 1;
        }
        uri = own->NewDatabase("bench");
    }
    char tmpl[] = "/tmp/qx-bench-forward-XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    {
        TPgHistoryStore create(uri);
    }

    // Kept first, as the PCs would have kept them while the server was away.
    for (int p = 0; p < pcs; ++p) {
        TSqliteHistoryStore local((dir / ("pc" + std::to_string(p))).string());
        TSqlTransaction t(local.Database());
        for (int i = 0; i < total / pcs; ++i)
            local.Add(Readout("pc" + std::to_string(p), i));
        t.Commit();
    }
    const auto start = Clock::now();
    std::vector<pid_t> children;
    for (int p = 0; p < pcs; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            TSqliteHistoryStore local((dir / ("pc" + std::to_string(p))).string());
            TPgHistoryStore server(uri);
            ForwardWaiting(local, server);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    bool ok = true;
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    const double seconds = Ms(Clock::now() - start) / 1000;
    const int sent = (total / pcs) * pcs;
    std::printf("forwarded %d read-outs from %d PCs in %.2f s: %.0f read-outs/s%s\n", sent, pcs, seconds,
                sent / seconds, ok ? "" : " (a forwarder failed)");

    // A read-out's end: keep it, then the short-lived command's one try.
    const std::string path = (dir / "single").string();
    std::vector<double> keep, forward;
    for (int i = 0; i < 30; ++i) {
        const auto t0 = Clock::now();
        KeepReadout(*OpenHistoryStore(path), Readout("single", i));
        const auto t1 = Clock::now();
        ForwardOnce(path, uri, "bench_forward");
        const auto t2 = Clock::now();
        keep.push_back(Ms(t1 - t0));
        forward.push_back(Ms(t2 - t1));
    }
    std::sort(keep.begin(), keep.end());
    std::sort(forward.begin(), forward.end());
    std::printf("a read-out's end: keeping it locally %.1f ms, forwarding it %.1f ms (medians of 30; worst %.1f, "
                "%.1f)\n",
                keep[15], forward[15], keep.back(), forward.back());
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
