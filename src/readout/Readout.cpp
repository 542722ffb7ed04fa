#include "readout/Readout.h"

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "readout/Messages.h"
#include "platform/GeneralNumberText.h"
#include "history-view/FileDate.h"
#include "history/Keeper.h"
#include "readout/Options.h"
#include "readout/Outputs.h"
#include "readout/PortList.h"
#include "readout/ProgressLine.h"
#include "readout/StopSignals.h"
#include "readout/Watch.h"
#include "unit/SystemTexts.h"
#include "unit/UnitLink.h"
#include "unit/UploadSteps.h"

namespace {

// A plain sleep that ends early once a stop was asked for.
void WaitUnlessStopped(const TUnitLink& link, unsigned ms)
{
    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds(ms);
    while (!link.StopRequested()) {
        const auto left = end - steady_clock::now();
        if (left <= steady_clock::duration::zero())
            return;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(left, milliseconds(10)));
    }
}

class TReadout {
public:
    explicit TReadout(const TReadoutOptions& options)
        : options_(options), port_(std::make_shared<TPortMap>(PortRoots())),
          link_(port_, [this](unsigned ms) { WaitUnlessStopped(link_, ms); }),
          progress_(TProgressLine::Wanted(options.Quiet))
    {}

    int Run();

private:
    using TMode = TReadoutOptions::TMode;

    int ChoosePort();
    int Discover();
    int ReadOut();
    int FromFile();
    int Fail(const TUnitError& error);
    int Interrupted();
    TUnitData StartRecord() const;

    const TReadoutOptions& options_;
    TCommPort port_;
    TUnitLink link_;
    TProgressLine progress_;
    std::string portName_;
    TDcb dcb_;
};

int TReadout::Interrupted()
{
    progress_.Clear();
    if (options_.Mode == TMode::Watch)
        return exOk;
    PrintError("Interrupted; nothing was written.");
    return exFailure;
}

// The system's text of the error, with the reason beneath where the desktop
// shows one; the exit code from the same table.
int TReadout::Fail(const TUnitError& error)
{
    if (error.Kind == TUnitErrorKind::Interrupted || TStopSignals::Stopped())
        return Interrupted();
    progress_.Clear();
    PrintError(MessageOf(error.Kind), error.Kind == TUnitErrorKind::CannotOpenPort ? error.Reason : std::string());
    return ExitCodeOf(error.Kind);
}

// As the desktop's discovery: the first port where the unit answers, else the
// first that exists; ports this user may not open are told when the unit is
// found nowhere.
int TReadout::Discover()
{
    progress_.Note("Looking for the unit on COM1 to COM16 ...");
    const std::vector<std::string> available = AvailablePorts(port_.PortMap());
    if (available.empty())
        return Fail({TUnitErrorKind::NoPort, 0, {}});
    SetUnitLineSettings(port_);
    std::string denied;
    portName_ = FindUnit(link_, dcb_, available, [&](const std::string&, const TLinkResult& result) {
        if (OpenDenied(result))
            denied += (denied.empty() ? "" : "\n\n") + result->Reason;
    });
    progress_.Clear();
    if (link_.StopRequested())
        return Interrupted();
    if (portName_.empty()) {
        portName_ = available.front();
        if (!denied.empty())
            return Fail({TUnitErrorKind::CannotOpenPort, EACCES, denied});
    }
    return exOk;
}

int TReadout::ChoosePort()
{
    if (options_.Port.empty())
        return Discover();
    SetUnitLineSettings(port_);
    portName_ = options_.Port;
    return exOk;
}

// What a fresh desktop shows before anything is read, with the project
// information from the command line.
TUnitData TReadout::StartRecord() const
{
    TUnitData data;
    data.Location = options_.Location.value_or("-.-");
    data.Description = options_.Description.value_or("-.-");
    return data;
}

int TReadout::ReadOut()
{
    if (int code = ChoosePort())
        return code;
    if (TLinkResult failed = link_.Open(portName_, dcb_))
        return Fail(*failed);
    TUnitData data = StartRecord();
    progress_.Bar(0, UploadStepAt(0));
    const TLinkResult failed = link_.Upload(
        data, [this](int percent, const std::string& step) { progress_.Bar(percent, step); }, DecimalSeparator());
    if (failed)
        return Fail(*failed);
    if (TStopSignals::Stopped())
        return Interrupted();
    progress_.Keep();
    TNewReadout readout = UploadedReadout(data, DataFileOf(data), std::int64_t(std::time(nullptr)));
    readout.Port = portName_;
    RecordReadout(options_, readout);
    return WriteOutputs(options_, data, readout.Bytes);
}

int TReadout::FromFile()
{
    TUnitData data = StartRecord();
    TNewReadout file;
    std::int64_t mtime = 0;
    if (const TLinkResult failed = ReadFromFile(options_.From, data, &file.Bytes, &mtime)) {
        PrintError(MessageOf(failed->Kind));
        PrintDetail(failed->Reason);
        return ExitCodeOf(failed->Kind);
    }
    // The file as it was read, dated as File > Open dates it; a file the
    // history holds already stays as it is.
    const TFileDate date = FileDateOf(file.Bytes, mtime);
    file.Data = data;
    file.TakenAt = date.TakenAt;
    file.Origin = date.Origin;
    file.Source = TReadoutSource::File;
    RecordReadout(options_, file);
    // Given on the command line, the texts stand over the file's own.
    if (options_.Location)
        data.Location = *options_.Location;
    if (options_.Description)
        data.Description = *options_.Description;
    return WriteOutputs(options_, data, DataFileOf(data));
}

int TReadout::Run()
{
    TStopSignals stops(link_);
    int code = exFailure;
    switch (options_.Mode) {
    case TMode::ReadOut: code = ReadOut(); break;
    case TMode::FromFile: code = FromFile(); break;
    case TMode::Watch:
        code = ChoosePort();
        if (code == exOk)
            code = WatchAngle(link_, portName_, dcb_, options_.WatchSeconds,
                              [this](const TUnitError& e) { return Fail(e); });
        break;
    case TMode::ListPorts:
        code = ListPorts(link_, dcb_, progress_, [this](const TUnitError& e) { return Fail(e); });
        break;
    default: break;
    }
    progress_.Clear();
    link_.Close();
    return code;
}

}  // namespace

int RunReadout(const TReadoutOptions& options)
{
    // The user's locale, as the desktop program takes it at start-up; every
    // number text of the core is written without it.
    std::setlocale(LC_ALL, "");
    // A reader that goes away is a write error, not the end of the program.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return TReadout(options).Run();
    } catch (const std::exception& e) {
        PrintError(e.what());
    } catch (...) {
        PrintError("Unknown error");
    }
    return exFailure;
}

TPortRoots PortRoots()
{
    TPortRoots roots;
    if (const char* dev = std::getenv("QUADRELIX_DEV_DIR"); dev && *dev)
        roots.Dev = dev;
    if (const char* sys = std::getenv("QUADRELIX_SYS_DIR"); sys && *sys)
        roots.Sys = sys;
    return roots;
}
