#include "platform/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

int busyDepth = 0;

struct TWaitingWork {
    QPointer<QObject> Context;
    std::function<void()> Work;
};
std::vector<TWaitingWork> waiting;

// Posted rather than called: the line ends being busy deep inside someone
// else's handler, which must finish before the work starts.
void Post(QObject* context, std::function<void()> work)
{
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

}  // namespace

TLineBusy::TLineBusy() { ++busyDepth; }

TLineBusy::~TLineBusy()
{
    if (--busyDepth > 0)
        return;
    std::vector<TWaitingWork> ready;
    ready.swap(waiting);
    for (TWaitingWork& w : ready) {
        if (w.Context)
            Post(w.Context, std::move(w.Work));
    }
}

bool IsLineBusy() { return busyDepth > 0; }

void RunWhenLineFree(QObject* context, std::function<void()> work)
{
    if (!IsLineBusy()) {
        Post(context, std::move(work));
        return;
    }
    const bool queued =
        std::any_of(waiting.begin(), waiting.end(), [context](const TWaitingWork& w) { return w.Context == context; });
    if (!queued)
        waiting.push_back({context, std::move(work)});
}

void Sleep(unsigned ms)
{
    if (!QCoreApplication::instance()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    // A local loop that only paints and handles non-input events until the
    // time is up; the timer is precise to the millisecond.
    QElapsedTimer clock;
    clock.start();
    while (true) {
        const qint64 left = qint64(ms) - clock.elapsed();
        if (left <= 0)
            break;
        QEventLoop loop;
        QTimer::singleShot(std::chrono::milliseconds(left), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}
