// The live angle against the simulated unit with a realistic line: bytes
// paced at 9600 baud and each echo a little late. Prints the measurements per
// second and the spread of the intervals between them (median, 99th
// percentile, longest), taken from when each "angle" command reached the unit.
// Run: bench_live [seconds] [echo delay in ms]

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchRig.h"
#include "link/TForm6.h"

namespace {

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p / 100.0 * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const double echoMs = argc > 2 ? std::max(0.0, std::atof(argv[2])) : 2.0;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    TBenchRig rig;
    if (!rig.UnitFound())
        return 1;
    TUnitSim& unit = rig.Unit();
    unit.SetPaced(true);
    unit.SetEchoDelay(std::chrono::microseconds(static_cast<long>(echoMs * 1000)));
    unit.ClearRecord();

    const double start = WallMs();
    Form6->CheckBox1->setChecked(true);
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    Form6->CheckBox1->setChecked(false);
    const double wall = WallMs() - start;

    std::vector<double> intervals;
    std::chrono::steady_clock::time_point last{};
    int count = 0;
    for (const TReceivedCommand& c : unit.Commands()) {
        if (c.Text != "angle")
            continue;
        if (count++ > 0)
            intervals.push_back(std::chrono::duration<double, std::milli>(c.At - last).count());
        last = c.At;
    }
    const auto longGaps = std::count_if(intervals.begin(), intervals.end(), [](double ms) { return ms > 150; });
    std::printf("live measurement, echo delay %.1f ms, paced: %d in %.1f s = %.2f per second (goal: at least 9.8)\n",
                echoMs, count, wall / 1000, count * 1000.0 / wall);
    std::printf("intervals: median %.1f ms, 99th percentile %.1f ms, longest %.1f ms, %ld over 150 ms of %zu\n",
                Percentile(intervals, 50), Percentile(intervals, 99), Percentile(intervals, 100), long(longGaps),
                intervals.size());
    return 0;
}
