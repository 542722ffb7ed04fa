// A full Data > Upload through ser2net on the loopback (RFC 2217) against the
// same upload on a local pseudo-terminal, in one run and taken in turns so
// that both meet the same load; then live angle measurements per second
// through ser2net and locally.
// Run: bench_network [uploads of each kind] [measuring seconds]

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchRig.h"
#include "Ser2net.h"
#include "link/TForm4.h"
#include "link/TForm6.h"

namespace {

struct TTimes {
    double Sum = 0, Best = 1e300;
    int Runs = 0;
    void Add(double ms)
    {
        Sum += ms;
        Best = std::min(Best, ms);
        ++Runs;
    }
    double Mean() const { return Runs ? Sum / Runs : 0; }
};

// One upload on the port of Port menu item n; false unless it succeeded.
bool Upload(int item, TTimes& times)
{
    Form1->ComClick(item);
    const double start = WallMs();
    Form1->acDatenUploadExecute();
    times.Add(WallMs() - start);
    if (Form4->Label2->text() == QStringLiteral("Parameters uploaded successfully..."))
        return true;
    std::fprintf(stderr, "upload on COM%d ended with \"%s\"\n", item, Form4->Label2->text().toLocal8Bit().constData());
    return false;
}

// Measurements per second on the port of item n while the box is ticked.
double MeasureRate(int item, TUnitSim& unit, int seconds)
{
    Form1->ComClick(item);
    unit.ClearRecord();
    const double start = WallMs();
    Form6->CheckBox1->setChecked(true);
    RunEventsFor(seconds * 1000);
    Form6->CheckBox1->setChecked(false);
    const double wall = WallMs() - start;
    return AngleCommands(unit) * 1000.0 / wall;
}

}  // namespace

int main(int argc, char** argv)
{
    const int uploads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    if (const std::string why = TSer2net::Unavailable(); !why.empty()) {
        std::fprintf(stderr, "ser2net cannot run here: %s\n", why.c_str());
        return 1;
    }
    int status = 0;
    {
        // The local unit is COM1; the same data behind ser2net is COM2.
        TUnitSim remote;
        TSer2net server(remote.SlavePath());
        TBenchRig rig([&](const TTempRoots& ports) { ports.Link("COM2", server.Rfc2217Url()); });
        if (!rig.UnitFound())
            return 1;

        TTimes local, network;
        for (int i = 0; i < uploads; ++i) {
            if (!Upload(1, local) || !Upload(2, network))
                status = 1;
        }
        std::printf("full upload, local pty    (%d runs)  mean %8.1f ms  best %8.1f ms\n", local.Runs, local.Mean(),
                    local.Best);
        std::printf("full upload, ser2net      (%d runs)  mean %8.1f ms  best %8.1f ms\n", network.Runs, network.Mean(),
                    network.Best);
        std::printf("network / local           mean %.3f   best %.3f   (goal: at most 1.05)\n",
                    network.Mean() / local.Mean(), network.Best / local.Best);

        const double remoteRate = MeasureRate(2, remote, seconds);
        std::printf("live measurement, ser2net %.2f per second (goal: at least 9.5)   shown: %s\n", remoteRate,
                    Form6->Label1->text().toUtf8().constData());
        const double localRate = MeasureRate(1, rig.Unit(), seconds);
        std::printf("live measurement, local   %.2f per second\n", localRate);
    }
    return status;
}
