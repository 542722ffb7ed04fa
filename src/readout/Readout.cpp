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

#include "common/ProgramInfo.h"
#include "common/StopSignals.h"
#include "readout/Messages.h"
#include "print/GeneralNumberText.h"
#include "print/FileDate.h"
#include "history/Keeper.h"
#include "readout/Options.h"
#include "readout/Outputs.h"
#include "readout/PortList.h"
#include "readout/ProgressLine.h"
#include "readout/Watch.h"
#include "unit/SystemTexts.h"
#include "unit/ProjectInfo.h"
#include "unit/UnitLink.h"
#include "unit/UnitReadout.h"
#include "unit/UploadSteps.h"

namespace {

class TReadout {
public:
    explicit TReadout(const TReadoutOptions& options)
        : options_(options), unit_(std::make_shared<TPortMap>(PortRoots())), link_(unit_.Link()),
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
    bool Stopped() const { return stops_ && stops_->Stopped(); }

    const TReadoutOptions& options_;
    TUnitReadout unit_;
    TUnitLink& link_;
    TProgressLine progress_;
    std::string portName_;
    TDcb dcb_;
    const TStopSignals* stops_ = nullptr;
};

int TReadout::Interrupted()
{
    progress_.Clear();
    if (options_.Mode == TMode::Watch)
        return exOk;
    PrintError("Interrupted; nothing was written.");
    return kExitStopped;
}

// The system's text of the error, with the reason beneath where the desktop
// shows one; the exit code from the same table.
int TReadout::Fail(const TUnitError& error)
{
    if (error.Kind == TUnitErrorKind::Interrupted || Stopped())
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
    const std::vector<std::string> available = AvailablePorts(link_.Port().PortMap());
    if (available.empty())
        return Fail({TUnitErrorKind::NoPort, 0, {}});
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
    portName_ = options_.Port;
    return exOk;
}

// What a fresh desktop shows before anything is read, with the project
// information from the command line as its dialog would take it.
TUnitData TReadout::StartRecord() const
{
    TUnitData data;
    data.Location = ProjectLocation(options_.Location.value_or("-.-"));
    data.Description = ProjectDescription(options_.Description.value_or("-.-"));
    return data;
}

int TReadout::ReadOut()
{
    if (int code = ChoosePort())
        return code;
    const TUnitData start = StartRecord();
    TReadoutResult read = unit_.Run({portName_, start.Location, start.Description, DecimalSeparator()},
                                    [this](int percent, const std::string& step) { progress_.Bar(percent, step); });
    if (read.Error)
        return Fail(*read.Error);
    if (Stopped())
        return Interrupted();
    progress_.Keep();
    TNewReadout readout = UploadedReadout(read.Data, DataFileOf(read.Data), std::int64_t(std::time(nullptr)));
    readout.Port = portName_;
    RecordReadout(options_, readout);
    return WriteOutputs(options_, read.Data, readout.Bytes);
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
    const TUnitData given = StartRecord();
    if (options_.Location)
        data.Location = given.Location;
    if (options_.Description)
        data.Description = given.Description;
    return WriteOutputs(options_, data, DataFileOf(data));
}

int TReadout::Run()
{
    const TStopSignals stops([this] { unit_.RequestStop(); });
    stops_ = &stops;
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
    stops_ = nullptr;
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
