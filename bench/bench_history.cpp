// The history's figures: an import of many data files by quadrelix-history,
// the trend and health of a unit with many read-outs (in the program and by
// the command), drawing the History window's plots, and the size of the
// database per read-out.
// Run: bench_history [files to import] [read-outs in the trend] [read-outs for the size]
// (defaults 1000, 1000, 100000)

#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "history-view/HistoryPlots.h"
#include "history/Health.h"
#include "history/SqliteHistoryStore.h"
#include "history/Trend.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int RunCommand(const std::vector<std::string>& args, const std::string& outPath)
{
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Its notes (every file's date from its time) are not the figures.
        if (!std::freopen(outPath.c_str(), "w", stdout) || !std::freopen((outPath + ".err").c_str(), "w", stderr))
            ::_exit(126);
        std::vector<char*> argv;
        std::vector<std::string> all = args;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A read-out of a unit that scatters as a real one does; the bytes are the
// fixture's data file made unique, about the size of a real one.
TNewReadout Synthetic(std::mt19937& random, const std::string& fixture, int i)
{
    std::normal_distribution<double> angle(0.3, 0.2), brake(8, 0.5);
    TNewReadout r;
    r.Bytes = fixture;
    r.Bytes.replace(r.Bytes.find("DATE/TIME"), 9, std::to_string(i));
    r.Data.Location = "Bench unit";
    r.Data.edtCntCycles = std::to_string(1000L * (i + 1));
    r.Data.edtCntOverrunFrw = std::to_string(i / 3);
    for (int l = 0; l < AngleListCount; ++l)
        for (auto& a : r.Data.Angles[l])
            a = std::round((l == alStopFrw || l == alStopBkw ? angle(random) : brake(random)) * 10) / 10;
    for (int s = 5; s < 20; ++s)
        r.Data.CycleCounts[s] = static_cast<std::int32_t>(random() % 500);
    r.TakenAt = 1'700'000'000 + 3600LL * i;
    r.Source = TReadoutSource::Command;
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int trendCount = argc > 2 ? std::max(2, std::atoi(argv[2])) : 1000;
    const int sizeCount = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100000;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);

    char tmpl[] = "/tmp/qx-bench-history-XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    const fs::path dir = tmpl;
    const std::string fixture = ReadAll(fs::path(QX_FIXTURES_DIR) / "known.csv");

    // 1. quadrelix-history import of many files (bound: 1,000 in under 10 s).
    fs::create_directories(dir / "files");
    for (int i = 0; i < files; ++i) {
        std::string bytes = fixture;
        bytes.replace(bytes.find("Number of Cycles:;123456;"), 25,
                      "Number of Cycles:;" + std::to_string(1000 * (i + 1)) + ";");
        std::ofstream(dir / "files" / (std::to_string(i) + ".csv"), std::ios::binary) << bytes;
    }
    const std::string importDb = (dir / "import.sqlite").string();
    auto start = Clock::now();
    const int rc = RunCommand({QX_HISTORY_BINARY, "--database", importDb, "import", (dir / "files").string()},
                              (dir / "import.out").string());
    std::printf("import of %d files by quadrelix-history: %.0f ms (exit %d: %s", files, MsSince(start), rc,
                ReadAll(dir / "import.out").c_str());
    std::printf(")\n");

    // 2. The trend of a unit with many read-outs (bound: 200 ms).
    const std::string trendDb = (dir / "trend.sqlite").string();
    {
        TSqliteHistoryStore store(trendDb);
        std::mt19937 random(1);
        TSqlTransaction batch(store.Database());
        for (int i = 0; i < trendCount; ++i)
            store.Add(Synthetic(random, fixture, i));
        batch.Commit();
    }
    {
        TSqliteHistoryStore store(trendDb);
        start = Clock::now();
        const auto rows = store.Readouts({"Bench unit"});
        const double readMs = MsSince(start);
        const auto trend = TrendOf(rows);
        const THealthReport health = HealthOf(trend, trend.size() - 1);
        std::printf("trend of %zu read-outs in the program: %.1f ms (reading %.1f ms), health %s\n", rows.size(),
                    MsSince(start), readMs, LevelName(health.Level));

        // The History window's plots, drawn as the window draws them: the
        // first drawing of a program also loads its fonts, so both are shown.
        for (const char* which : {"first", "second"}) {
            start = Clock::now();
            QImage image(1000, 900, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            DrawCounterPlot(p, QRectF(0, 0, 1000, 300), trend);
            DrawAnglePlot(p, QRectF(0, 300, 1000, 300), trend, TAnglePlot::Stop);
            DrawAnglePlot(p, QRectF(0, 600, 1000, 300), trend, TAnglePlot::Brake);
            p.end();
            std::printf("the window's three trend plots of %zu read-outs, %s drawing: %.1f ms\n", trend.size(), which,
                        MsSince(start));
        }
    }
    start = Clock::now();
    const int trendRc =
        RunCommand({QX_HISTORY_BINARY, "--database", trendDb, "trend", "Bench unit"}, (dir / "trend.out").string());
    std::printf("quadrelix-history trend of %d read-outs, the whole process: %.0f ms (exit %d)\n", trendCount,
                MsSince(start), trendRc);

    // 3. The size of the database (bound: 100,000 read-outs under 2 GiB).
    const std::string sizeDb = (dir / "size.sqlite").string();
    {
        TSqliteHistoryStore store(sizeDb);
        std::mt19937 random(2);
        start = Clock::now();
        for (int done = 0; done < sizeCount;) {
            TSqlTransaction batch(store.Database());
            for (int n = 0; n < 1000 && done < sizeCount; ++n, ++done)
                store.Add(Synthetic(random, fixture, done));
            batch.Commit();
        }
        std::printf("%d read-outs written in %.1f s\n", sizeCount, MsSince(start) / 1000);
    }
    const auto bytes = fs::file_size(sizeDb);
    std::printf("database of %d read-outs: %.1f MiB (%.0f bytes per read-out; data file %zu bytes)\n", sizeCount,
                static_cast<double>(bytes) / (1024 * 1024), static_cast<double>(bytes) / sizeCount, fixture.size());
    fs::remove_all(dir);
    return 0;
}
