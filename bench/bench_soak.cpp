// A long run in one process against the simulated unit: uploads in a row,
// then live measurement for a long time. Samples the open file descriptors,
// the resident memory and the measurement rate over time, prints them, and
// says whether anything grew beyond noise.
// Run: bench_soak [uploads] [measuring minutes] [seconds between samples]

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

#include "BenchRig.h"
#include "link/TForm4.h"
#include "link/TForm6.h"

namespace {

int OpenDescriptors()
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int n = 0;
    while (const dirent* e = ::readdir(dir))
        n += e->d_name[0] != '.';
    ::closedir(dir);
    return n - 1;  // the directory's own descriptor
}

long RssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// The machine's load over the last minute: rates measured on a busy machine
// are read against it.
double LoadAverage()
{
    std::ifstream loadavg("/proc/loadavg");
    double load = -1;
    loadavg >> load;
    return load;
}

struct TSample {
    double Minute;
    int Fds;
    long RssKb;
    double Rate;  // measurements per second since the previous sample; < 0 while uploading
};

// Least-squares slope of y over x.
double Slope(const std::vector<double>& x, const std::vector<double>& y)
{
    const double n = double(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

}  // namespace

int main(int argc, char** argv)
{
    const int uploads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int minutes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    const int every = argc > 3 ? std::max(5, std::atoi(argv[3])) : 60;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    TBenchRig rig;
    if (!rig.UnitFound())
        return 1;
    TUnitSim& unit = rig.Unit();
    // A realistic line: 9600 baud and a unit that echoes 2 ms late.
    unit.SetPaced(true);
    unit.SetEchoDelay(std::chrono::milliseconds(2));

    std::vector<TSample> samples;
    const double start = WallMs();
    auto sample = [&](double rate) {
        samples.push_back({(WallMs() - start) / 60000, OpenDescriptors(), RssKb(), rate});
        const TSample& s = samples.back();
        std::printf("%7.2f min  load %5.2f  fds %3d  rss %7ld kB", s.Minute, LoadAverage(), s.Fds, s.RssKb);
        if (rate >= 0)
            std::printf("  %.2f per second", rate);
        std::printf("\n");
        std::fflush(stdout);
    };

    std::printf("-- %d uploads in a row\n", uploads);
    sample(-1);
    int failed = 0;
    for (int i = 1; i <= uploads; ++i) {
        Form1->acDatenUploadExecute();
        if (Form4->Label2->text() != QStringLiteral("Parameters uploaded successfully...")) {
            ++failed;
            const auto commands = unit.Commands();
            std::printf("upload %d ended with \"%s\"; the last command the unit received: %s; load %.2f\n", i,
                        Form4->Label2->text().toUtf8().constData(),
                        commands.empty() ? "none" : commands.back().Text.c_str(), LoadAverage());
        }
        // Let the dialog's hide timer and the repaints run, as between an operator's uploads.
        RunEventsFor(50);
        // The unit's record of what it received would grow without end.
        unit.ClearRecord();
        if (i % 10 == 0)
            sample(-1);
    }
    const std::size_t uploadSamples = samples.size();

    std::printf("-- %d minutes of live measurement, a sample every %d s\n", minutes, every);
    Form6->CheckBox1->setChecked(true);
    const double measureStart = WallMs();
    double last = measureStart;
    while (WallMs() - measureStart < minutes * 60000.0) {
        RunEventsFor(every * 1000);
        const double now = WallMs();
        const int n = AngleCommands(unit);
        unit.ClearRecord();
        sample(n * 1000.0 / (now - last));
        last = now;
    }
    Form6->CheckBox1->setChecked(false);
    RunEventsFor(200);
    sample(-1);

    // The first sample of each phase is warm-up (first upload, first
    // measurements); compare what follows.
    const TSample& afterUploads = samples[uploadSamples - 1];
    const TSample& firstMeasured = samples[uploadSamples];
    const TSample& end = samples.back();
    std::vector<double> x, rss, rate;
    for (std::size_t i = uploadSamples; i + 1 < samples.size(); ++i) {
        x.push_back(samples[i].Minute);
        rss.push_back(double(samples[i].RssKb));
        rate.push_back(samples[i].Rate);
    }
    const auto [minRate, maxRate] = std::minmax_element(rate.begin(), rate.end());
    double meanRate = 0;
    for (double r : rate)
        meanRate += r / double(rate.size());
    const double rssSlope = Slope(x, rss);
    const long uploadGrowth = afterUploads.RssKb - samples[1].RssKb;
    const long measureGrowth = end.RssKb - firstMeasured.RssKb;
    // Noise: the allocator keeps and returns pages in steps; a leak of one
    // exchange's buffers per tick would add megabytes over half an hour.
    const long noiseKb = std::max(1024L, firstMeasured.RssKb / 50);

    std::printf("-- summary\n");
    std::printf("uploads: %d, failed %d; fds after 10 uploads %d, at the end %d; rss after 10 uploads %ld kB, after %d "
                "%ld kB (%+ld kB)\n",
                uploads, failed, samples[1].Fds, afterUploads.Fds, samples[1].RssKb, uploads, afterUploads.RssKb,
                uploadGrowth);
    std::printf(
        "measurement: rate mean %.2f, min %.2f, max %.2f per second; fds %d -> %d; rss %ld -> %ld kB (%+ld kB), "
        "trend %+.1f kB/min\n",
        meanRate, *minRate, *maxRate, firstMeasured.Fds, end.Fds, firstMeasured.RssKb, end.RssKb, measureGrowth,
        rssSlope);
    const bool fdGrowth = end.Fds > samples[1].Fds;
    const bool rssGrowth = uploadGrowth > noiseKb || measureGrowth > noiseKb;
    const bool rateDrop = *minRate < 0.9 * meanRate;
    std::printf("verdict: descriptors %s; memory %s (noise %ld kB); rate %s\n", fdGrowth ? "GREW" : "steady",
                rssGrowth ? "GREW beyond noise" : "steady", noiseKb,
                rateDrop ? "DROPPED below 90 % of its mean" : "steady");
    return failed || fdGrowth || rssGrowth ? 1 : 0;
}
