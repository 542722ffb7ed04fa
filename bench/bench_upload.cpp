// The wall time of a full Data > Upload against the simulated unit beside the
// sum of the waits the protocol makes binding, and the number of live angle
// measurements per second while "Update Measurement" is ticked.
// Run: bench_upload [uploads] [measuring seconds]

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchRig.h"
#include "link/TForm4.h"
#include "link/TForm6.h"

namespace {}  // namespace

// Times each full upload against the protocol's binding waits, then ticks live measurement for a
// number of seconds and counts the angle commands the simulated unit received.
int main(int argc, char** argv)
{
    // A non-numeric or negative argument makes atoi give 0 or less, which max raises to 1.
    const int uploads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    // Overwrite 0 keeps a platform the caller already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    int status = 0;
    {
        TBenchRig rig;
        TUnitSim& unit = rig.Unit();
        if (!rig.UnitFound()) {
            status = 1;
        } else {
            const double bound = UploadBindingWaitsMs();
            double best = 1e300, sum = 0;
            for (int i = 0; i < uploads; ++i) {
                const double start = WallMs();
                Form1->acDatenUploadExecute();
                const double wall = WallMs() - start;
                // Success is judged only by the label's text; a failed upload sets status 1, but
                // its time still enters best and sum.
                if (Form4->Label2->text() != QStringLiteral("Parameters uploaded successfully...")) {
                    std::fprintf(stderr, "upload %d ended with \"%s\"\n", i + 1,
                                 Form4->Label2->text().toLocal8Bit().constData());
                    status = 1;
                }
                best = std::min(best, wall);
                sum += wall;
            }
            // Overhead is best minus bound: a best of 1250 ms against 1200 ms of binding waits
            // prints 50 ms.
            std::printf("full upload (%d runs)      wall mean %8.1f ms  best %8.1f ms   binding waits %8.1f ms   "
                        "overhead of the best %6.1f ms\n",
                        uploads, sum / uploads, best, bound, best - bound);

            // Clears what the uploads sent, so AngleCommands counts only the measurement's
            // commands.
            unit.ClearRecord();
            const double start = WallMs();
            Form6->CheckBox1->setChecked(true);
            RunEventsFor(seconds * 1000);
            Form6->CheckBox1->setChecked(false);
            // Measured after unticking, so 98 angles over 10.2 s prints 9.61 per second.
            const double wall = WallMs() - start;
            const int n = AngleCommands(unit);
            std::printf("live measurement           %d in %.1f s = %.2f per second (goal: at least 9.5)   shown: %s\n",
                        n, wall / 1000, n * 1000.0 / wall, Form6->Label1->text().toUtf8().constData());
        }
    }
    // 1 when no unit was found or any upload failed; the measurement rate never changes it.
    return status;
}
