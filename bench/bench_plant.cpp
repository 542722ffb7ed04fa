// Reading the plant from its server: with 100,000 read-outs of 1,000 units
// on the server, the whole `quadrelix-history trend UNIT` process for one
// unit's read-outs, and `quadrelix-history health` of every unit's latest.
//
//   bench_plant [units] [read-outs per unit] [URL]
//
// One unit, whose trend is timed, has 1,000 read-outs.
//
// Without URL, a server of its own is started as the tests start it (fsync
// on). The server is filled with one realistic read-out per unit, forwarded
// as a PC forwards it, then copied on the server into older read-outs of the
// same unit (earlier dates, fewer cycles).

#include <fcntl.h>
#include <sys/resource.h>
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
#include "history/PgHistoryStore.h"
#include "history/SqliteHistoryStore.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

TNewReadout Readout(int unit)
{
    TNewReadout r;
    r.Bytes = "unit " + std::to_string(unit) + std::string(6000, 'x');
    r.Data.Location = "Line " + std::to_string(unit);
    r.Data.edtCntCycles = std::to_string(2'000'000 + unit);
    r.Data.edtLockAngle = "12.5";
    r.Data.edtFirmwareRev = "V2.31";
    r.Data.edtCntOverrunFrw = std::to_string(unit % 7);
    // Angles to 0.01 degree and a histogram as a unit gives them: lists that
    // the server cannot squeeze as it squeezes zeros.
    std::uint32_t seed = 2'463'534'242u + static_cast<std::uint32_t>(unit);
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    for (auto& list : r.Data.Angles)
        for (auto& angle : list)
            angle = 90.0 + static_cast<double>(next() % 400) / 100.0;
    for (int slot = 0; slot < CycleSlotCount; ++slot)
        r.Data.CycleCounts[static_cast<std::size_t>(slot)] = static_cast<std::int32_t>(next() % 50'000);
    r.TakenAt = 1'750'000'000 + unit;
    r.Source = TReadoutSource::Command;
    r.Host = "pc" + std::to_string(unit % 8);
    return r;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The whole process, from start to end, its output thrown away; its peak
// resident memory in `maxKb`.
double RunMs(const std::vector<std::string>& args, long& maxKb)
{
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        std::vector<std::string> all = {QX_HISTORY_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    maxKb = std::max(maxKb, usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 6)
        std::fprintf(stderr, "bench_plant: %s ended with %d\n", args.back().c_str(), status);
    return Ms(Clock::now() - start);
}

void Report(const char* what, const std::vector<std::string>& args, int runs)
{
    std::vector<double> ms;
    long maxKb = 0;
    for (int i = 0; i < runs; ++i)
        ms.push_back(RunMs(args, maxKb));
    std::sort(ms.begin(), ms.end());
    std::printf("%s: median %.0f ms (best %.0f, worst %.0f, %d runs), at most %ld MB resident\n", what,
                ms[ms.size() / 2], ms.front(), ms.back(), runs, maxKb / 1024);
}

}  // namespace

int main(int argc, char** argv)
{
    const int units = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int perUnit = argc > 2 ? std::atoi(argv[2]) : 100;
    std::unique_ptr<TPgServer> own;
    std::string uri = argc > 3 ? argv[3] : "";
    if (uri.empty()) {
        own = std::make_unique<TPgServer>(false);
        if (!own->Ok()) {
            std::fprintf(stderr, "bench_plant: %s\n", own->Why().c_str());
            return 1;
        }
        uri = own->NewDatabase("bench");
    }
    char tmpl[] = "/tmp/qx-bench-plant-XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    const int trendReadouts = 1000;
    const std::string unit = "Line " + std::to_string(units / 2);
    const auto fillStart = Clock::now();
    {
        TSqliteHistoryStore local((dir / "pc").string());
        TSqlTransaction t(local.Database());
        for (int u = 0; u < units; ++u)
            local.Add(Readout(u));
        t.Commit();
        TPgHistoryStore server(uri);
        ForwardWaiting(local, server);
        // The unit whose trend is timed has `trendReadouts` read-outs.
        const auto copies = [&](int from, int to, const std::string& where) {
            const std::string figures = TSqlHistoryStore::FigureColumns();
            server.Database().Execute(
                "INSERT INTO readout_versions (unit_id, uid, location, port, host, taken_at, taken_at_origin, source,"
                " recorded_at, after_service, digest, file, cycles, overruns_frw, overruns_bkw, aborts, lock_angle,"
                " firmware, function, lamp_keys, angles, cycle_counts, forwarded" +
                figures +
                ") SELECT unit_id, uid || '.' || g, location, port, host, taken_at - g * 86400, taken_at_origin,"
                " source, recorded_at - g * 86400, after_service, digest # g, file, cycles - g * 1000, overruns_frw,"
                " overruns_bkw, aborts, lock_angle, firmware, function, lamp_keys, angles, cycle_counts, forwarded" +
                figures + " FROM readout_versions, generate_series(" + std::to_string(from) + ", " +
                std::to_string(to) + ") g WHERE uid NOT LIKE '%.%'" + where);
        };
        copies(1, perUnit - 1, "");
        copies(perUnit, trendReadouts - 1, " AND location = '" + unit + "'");
        server.Database().Execute("ANALYZE");
        std::printf("server filled with %lld read-outs of %d units in %.1f s\n", static_cast<long long>(server.Count()),
                    units, Ms(Clock::now() - fillStart) / 1000);
    }
    Report(("quadrelix-history trend \"" + unit + "\" (" + std::to_string(trendReadouts) + " read-outs)").c_str(),
           {"--database", uri, "trend", unit}, 11);
    Report("quadrelix-history health (every unit)", {"--database", uri, "health"}, 5);
    fs::remove_all(dir);
    return 0;
}
