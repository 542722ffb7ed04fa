#pragma once
// What every benchmark needs: a headless application, message boxes printed
// instead of shown, and the six windows built on temporary port roots with a
// simulated unit published as COM1.

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "TempPortRoots.h"
#include "UnitSim.h"
#include "app/Startup.h"
#include "app/TForm1.h"
#include "link/Upload.h"
#include "unit/UnitWaits.h"
#include "platform/Modal.h"

// The waits of one upload that no implementation may shorten, from the
// link's own table: the modem-line sequence of the open, the pause before the
// check, a wait after each command byte, the pause before each short and list
// reply and the quiet that ends a list reply's read, and the pauses after the
// lists that need them.
inline double CommandWaitsMs(const char* command, bool list)
{
    const TUnitWaits& w = UnitWaits;
    return double(w.PerByteMs) * double(std::strlen(command)) +
           (list ? double(w.ListReplyMs + w.ReplyQuietMs) : double(w.ShortReplyMs));
}

inline double OpenWaitsMs() { return double(UnitWaits.DtrRtsOnMs + UnitWaits.RtsOffMs); }

inline double UploadBindingWaitsMs()
{
    double ms = OpenWaitsMs() + UnitWaits.UploadPauseMs;
    for (const char* c : {kCheckCommand, kFirmwareCommand})
        ms += CommandWaitsMs(c, false);
    for (const TUploadListStep& step : UploadListSteps())
        ms += CommandWaitsMs(step.Command, true) + (step.PauseAfter ? UnitWaits.UploadPauseMs : 0);
    return ms;
}

inline double WallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the event loop (timers, the measurement) for ms milliseconds.
inline void RunEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The "angle" commands the unit has received since its record was cleared.
inline int AngleCommands(const TUnitSim& unit)
{
    const auto commands = unit.Commands();
    return int(
        std::count_if(commands.begin(), commands.end(), [](const TReceivedCommand& c) { return c.Text == "angle"; }));
}

class TBenchRig {
public:
    TBenchRig() : TBenchRig([](const TTempRoots&) {}) {}
    // beforeStart may publish further ports before the discovery runs.
    explicit TBenchRig(const std::function<void(const TTempRoots&)>& beforeStart)
    {
        InstallModal(std::make_unique<TPrintingModal>());
        unit_ = std::make_unique<TUnitSim>();
        unit_->PublishAs(ports_.roots.Links, "COM1");
        beforeStart(ports_);
        CreateForms(ports_.Map());
    }
    ~TBenchRig()
    {
        DestroyForms();
        unit_.reset();
    }
    TBenchRig(const TBenchRig&) = delete;
    TBenchRig& operator=(const TBenchRig&) = delete;

    TUnitSim& Unit() { return *unit_; }
    // False (with a note on stderr) when the discovery did not find the unit.
    bool UnitFound() const
    {
        if (Form1->SelectedPort == "COM1")
            return true;
        std::fprintf(stderr, "the simulated unit was not found\n");
        return false;
    }

private:
    // A message box would stop the run; print it instead.
    class TPrintingModal final : public TModalSeam {
    public:
        void ShowMessage(QWidget*, const QString& text, const QString& detail) override
        {
            std::fprintf(stderr, "message: %s\n", text.toLocal8Bit().constData());
            if (!detail.isEmpty())
                std::fprintf(stderr, "%s\n", detail.toLocal8Bit().constData());
        }
        bool ExecuteSave(QWidget*, TFileDialog&) override { return false; }
        bool ExecuteOpen(QWidget*, TFileDialog&) override { return false; }
        bool ExecutePrint(QWidget*, TPrintDialog&, QPrinter&) override { return false; }
        void ShowModal(QDialog&) override {}
    };

    TTempRoots ports_;
    std::unique_ptr<TUnitSim> unit_;
};
