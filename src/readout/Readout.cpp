#include "readout/Readout.h"

#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Startup.h"
#include "app/TForm1.h"
#include "common/ProgramInfo.h"
#include "files/DataFileExport.h"
#include "files/DataFileIo.h"
#include "files/TForm5.h"
#include "link/Exchange.h"
#include "serial/PortDiagnosis.h"
#include "link/PortClosing.h"
#include "link/TForm4.h"
#include "link/TForm6.h"
#include "link/Upload.h"
#include "platform/Application.h"
#include "platform/Wait.h"
#include "history-view/Recording.h"
#include "readout/Options.h"
#include "readout/ProgressLine.h"
#include "readout/ReadoutModal.h"
#include "readout/StopSignals.h"

namespace {

const QString kUploaded = QStringLiteral("Parameters uploaded successfully...");
const QString kNoPort = QStringLiteral("Your PC seems to have no available/free serial COM-Port!");
const QString kCannotOpenPort = QStringLiteral("Cannot open COM-Port!");
const QString kCommunicationFailed = QStringLiteral("Communication failed!");
const QString kCannotWrite = QStringLiteral("Cannot write this file!");

// /dev and /sys, unless the environment names others: tests keep the
// program away from the machine's own serial devices this way.
TPortRoots PortRoots()
{
    TPortRoots roots;
    if (const char* dev = std::getenv("QUADRELIX_DEV_DIR"); dev && *dev)
        roots.Dev = dev;
    if (const char* sys = std::getenv("QUADRELIX_SYS_DIR"); sys && *sys)
        roots.Sys = sys;
    return roots;
}

// Local time to the millisecond with its offset from UTC, as ISO 8601 has it:
// 2026-12-12T14:05:09.125+01:00. Independent of the user's locale.
std::string IsoTimeNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char date[32], zone[8];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);  // +0100
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03ld%.3s:%.2s", date, now.tv_nsec / 1000000, zone, zone + 3);
    return text;
}

// Standard error belongs to the program's own messages; of Qt's, only the
// serious ones get through (the hidden windows make the offscreen platform
// warn about things that do not matter here).
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

QString LocalPath(const std::string& path) { return QString::fromLocal8Bit(path.c_str()); }

// Calls back when the Upload dialog is shown.
class TUploadShown final : public QObject {
public:
    explicit TUploadShown(std::function<void()> onShow) : onShow_(std::move(onShow)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            onShow_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onShow_;
};

class TReadout {
public:
    TReadout(const TReadoutOptions& options, TReadoutModal& seam)
        : options_(options), seam_(seam), progress_(TProgressLine::Wanted(options.Quiet))
    {}
    ~TReadout()
    {
        seam_.BeforeMessage = nullptr;
        seam_.OnMessage = nullptr;
    }
    TReadout(const TReadout&) = delete;
    TReadout& operator=(const TReadout&) = delete;

    int Run();

private:
    using TMode = TReadoutOptions::TMode;

    int ReadOut();
    int FromFile();
    int Watch();
    int ListPorts();

    void SetProjectInformation();
    int WriteOutputs();
    int WriteStandardOutput();
    // The exit code of the first message shown, or 0 when none was.
    int MessageCode() const { return seam_.Messages.empty() ? exOk : ExitCodeOf(seam_.Messages.front()); }
    int Interrupted();
    void OnStop();

    const TReadoutOptions& options_;
    TReadoutModal& seam_;
    TProgressLine progress_;
    QEventLoop* watchLoop_ = nullptr;
    bool interrupted_ = false;
};

void TReadout::OnStop()
{
    interrupted_ = true;
    if (watchLoop_) {
        watchLoop_->quit();
        return;
    }
    // Whatever talks to the unit now fails at its next step and ends; the
    // port is closed already.
    if (Form1)
        ClosePortQuietly(*Form1);
}

int TReadout::Interrupted()
{
    progress_.Clear();
    if (options_.Mode == TMode::Watch)
        return exOk;
    TReadoutModal::PrintError(QStringLiteral("Interrupted; nothing was written."));
    return exFailure;
}

int TReadout::Run()
{
    TStopSignals stops([this] { OnStop(); });
    // The windows' upload, save and open record into the history as the
    // command's, unless told not to.
    DesktopHistory().SetEnabled(!options_.NoHistory);
    DesktopHistory().SetUploadSource(TReadoutSource::Command);
    seam_.BeforeMessage = [this] { progress_.Clear(); };

    const bool usesUnit = options_.Mode == TMode::ReadOut || options_.Mode == TMode::Watch;
    const bool discover = usesUnit && options_.Port.empty();
    if (discover)
        progress_.Note("Looking for the unit on COM1 to COM16 ...");
    CreateForms(std::make_shared<TPortMap>(PortRoots()),
                discover ? TForm1::TPortSearch::Discover : TForm1::TPortSearch::OfferOnly);
    progress_.Clear();

    int code = exOk;
    if (interrupted_) {
        code = Interrupted();
    } else if (!seam_.Messages.empty()) {
        code = MessageCode();
    } else {
        if (!options_.Port.empty())
            Form1->ComClick(std::stoi(options_.Port.substr(3)));
        switch (options_.Mode) {
        case TMode::ReadOut: code = ReadOut(); break;
        case TMode::FromFile: code = FromFile(); break;
        case TMode::Watch: code = Watch(); break;
        case TMode::ListPorts: code = ListPorts(); break;
        default: code = exFailure;
        }
    }
    progress_.Clear();
    DestroyForms();
    return code;
}

void TReadout::SetProjectInformation()
{
    if (options_.Location)
        Form5->SetLocation(QString::fromLocal8Bit(options_.Location->c_str()));
    if (options_.Description)
        Form5->SetDescription(QString::fromLocal8Bit(options_.Description->c_str()));
}

int TReadout::ReadOut()
{
    SetProjectInformation();
    // The bar appears with the Upload dialog and follows its progress bar.
    TUploadShown shown(
        [this] { progress_.Bar(Form4->ProgressBar1->value(), UploadStepAt(Form4->ProgressBar1->value())); });
    Form4->installEventFilter(&shown);
    QObject::connect(Form4->ProgressBar1, &QProgressBar::valueChanged, &shown,
                     [this](int value) { progress_.Bar(value, UploadStepAt(value)); });
    Form1->acDatenUploadExecute();
    Form4->removeEventFilter(&shown);

    if (interrupted_)
        return Interrupted();
    if (!seam_.Messages.empty()) {
        progress_.Clear();
        return MessageCode();
    }
    const QString outcome = Form4->Label2->text();
    if (outcome != kUploaded) {
        progress_.Clear();
        TReadoutModal::PrintError(outcome);
        return ExitCodeOf(outcome);
    }
    progress_.Keep();
    return WriteOutputs();
}

int TReadout::FromFile()
{
    seam_.OpenName = LocalPath(options_.From);
    Form1->acDateiOeffnenExecute();
    if (!seam_.Messages.empty()) {
        TReadoutModal::PrintDetail(seam_.OpenName);
        return MessageCode();
    }
    // Given on the command line, the texts stand over the file's own.
    SetProjectInformation();
    return WriteOutputs();
}

int TReadout::WriteStandardOutput()
{
    const QByteArray bytes = ComposeDataFile(QDateTime::currentDateTime());
    const std::size_t written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    if (written != std::size_t(bytes.size()) || std::fflush(stdout) != 0) {
        const int error = errno;
        TReadoutModal::PrintError(kCannotWrite,
                                  QStringLiteral("standard output: ") + QString::fromLocal8Bit(std::strerror(error)));
        return exCannotWrite;
    }
    return exOk;
}

int TReadout::WriteOutputs()
{
    if (options_.ToStandardOutput())
        return WriteStandardOutput();

    // The report is printed first, into a file of its own, and put in place
    // last through the same replacing write as the data file: a report that
    // fails leaves no data file behind, and neither replaces an existing file
    // with half of one.
    QByteArray pdf;
    if (!options_.Pdf.empty()) {
        QTemporaryDir dir;
        if (!dir.isValid()) {
            TReadoutModal::PrintError(QStringLiteral("Cannot print the report: no temporary directory."),
                                      dir.errorString());
            return exFailure;
        }
        seam_.PdfName = dir.filePath(QStringLiteral("report.pdf"));
        Form1->ToolButton8Click();
        if (!seam_.Messages.empty())
            return exFailure;
        if (ReadWholeFile(seam_.PdfName, pdf) != TReadOutcome::Ok || pdf.isEmpty()) {
            TReadoutModal::PrintError(QStringLiteral("Cannot print the report: the PDF was not written."));
            return exFailure;
        }
    }
    if (!options_.Output.empty()) {
        seam_.SaveName = LocalPath(options_.Output);
        Form1->acDateiSpeichernExecute();
        if (!seam_.Messages.empty()) {
            TReadoutModal::PrintDetail(seam_.SaveName);
            return MessageCode();
        }
    }
    if (!options_.Pdf.empty() && !WriteFileReplacing(LocalPath(options_.Pdf), pdf)) {
        TReadoutModal::PrintError(kCannotWrite, LocalPath(options_.Pdf));
        return exCannotWrite;
    }
    return exOk;
}

int TReadout::Watch()
{
    QEventLoop loop;
    bool writeFailed = false;
    int writeError = 0;
    QObject::connect(Form6, &TForm6::Measured, &loop, [&] {
        const std::string line = IsoTimeNow() + ";" + Form1->CurrentAngle.toStdString() + "\n";
        if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            writeError = errno;
            writeFailed = true;
            loop.quit();
        }
    });
    // "Cannot open COM-Port!": at the start, or the device vanished while measuring.
    seam_.OnMessage = [&loop] { loop.quit(); };
    // Unticking stops the measurement and closes the port, on every way out.
    struct TUntick {
        TReadoutModal& Seam;
        ~TUntick()
        {
            Seam.OnMessage = nullptr;
            Form6->CheckBox1->setChecked(false);
        }
    } untick{seam_};

    // Ticking the box opens the port as the desktop does and keeps it open
    // for the first measurement. The unit must answer the check first: a
    // watch that prints no line at all would look like success to a script.
    Form6->CheckBox1->setChecked(true);
    if (!seam_.Messages.empty())
        return MessageCode();
    bool answered = false;
    {
        // The measurement's ticks wait while the line is busy with the check.
        TLineBusy busy;
        answered = !interrupted_ && CheckConnection(*Form1);
    }
    if (interrupted_)
        return Interrupted();
    if (!answered) {
        TReadoutModal::PrintError(kCommunicationFailed);
        return exCommunication;
    }

    // The time counts from here. QTimer takes int milliseconds; longer
    // watches re-arm it.
    QElapsedTimer clock;
    clock.start();
    const double totalMs = options_.WatchSeconds * 1000.0;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    auto arm = [&] {
        const double left = totalMs - double(clock.elapsed());
        if (left <= 0) {
            loop.quit();
            return;
        }
        deadline.start(int(std::min(left, 3600.0 * 1000.0)));
    };
    QObject::connect(&deadline, &QTimer::timeout, &loop, arm);
    if (totalMs > 0) {
        watchLoop_ = &loop;
        arm();
        loop.exec();
        watchLoop_ = nullptr;
    }

    if (!seam_.Messages.empty())
        return MessageCode();
    if (writeFailed) {
        TReadoutModal::PrintError(kCannotWrite, QStringLiteral("standard output: ") +
                                                    QString::fromLocal8Bit(std::strerror(writeError)));
        return exCannotWrite;
    }
    return exOk;
}

int TReadout::ListPorts()
{
    const std::vector<std::string> ports = Form1->OfferPorts();
    if (ports.empty()) {
        seam_.ShowMessage(Form1, kNoPort);
        return exNoPort;
    }
    struct TRow {
        std::string Name, Device, Status;
    };
    std::vector<TRow> rows;
    const TPortMap& map = Form1->CommPort->PortMap();
    for (const std::string& name : ports) {
        if (interrupted_)
            return Interrupted();
        std::string device = map.DevicePath(name).value_or(std::string());
        std::error_code ec;
        // A port link shows where it leads.
        if (std::filesystem::is_symlink(device, ec)) {
            const auto target = std::filesystem::read_symlink(device, ec);
            if (!ec)
                device += " -> " + target.string();
        }
        progress_.Note("Asking the unit on " + name + " ...");
        bool answered = false;
        {
            TLineBusy busy;
            answered = Form1->ProbePort(name);
            ClosePortQuietly(*Form1);
        }
        if (interrupted_)
            return Interrupted();
        std::string status = answered ? "unit found" : "no unit answered";
        // What the Port menu says of the port, one fact a line.
        std::string about;
        for (char c : DescribePort(map, name).About)
            about += c == '\n' ? std::string("; ") : std::string(1, c);
        if (!about.empty())
            status += "  (" + about + ")";
        rows.push_back({name, device, status});
    }
    progress_.Clear();

    // Links in the port-links directory that lead nowhere hold no port;
    // named, they explain a missing number.
    const std::string links = map.Roots().Links.empty() ? DefaultPortLinksDir() : map.Roots().Links;
    if (IsTrustedLinksDir(links)) {
        for (int n = 1; n <= 16; ++n) {
            const std::string name = "COM" + std::to_string(n);
            if (std::find(ports.begin(), ports.end(), name) != ports.end())
                continue;
            const std::string link = links + "/" + name;
            std::error_code ec;
            if (!std::filesystem::is_symlink(link, ec))
                continue;
            const auto target = std::filesystem::read_symlink(link, ec);
            rows.push_back({name, link + " -> " + target.string(), "no device there"});
        }
        std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) {
            return std::stoi(a.Name.substr(3)) < std::stoi(b.Name.substr(3));
        });
    }

    std::size_t width = 0;
    for (const TRow& row : rows)
        width = std::max(width, row.Device.size());
    for (const TRow& row : rows)
        std::printf("%-6s%-*s  %s\n", row.Name.c_str(), int(width), row.Device.c_str(), row.Status.c_str());
    if (std::fflush(stdout) != 0) {
        TReadoutModal::PrintError(kCannotWrite,
                                  QStringLiteral("standard output: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return exCannotWrite;
    }
    return exOk;
}

}  // namespace

int RunReadout(int argc, char** argv)
{
    TReadoutOptions options;
    try {
        options = ParseReadoutArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EUsage& e) {
        std::fprintf(stderr, "quadrelix-readout: %s\n%s", e.what(), UsageText());
        return exUsage;
    }
    if (options.Mode == TReadoutOptions::TMode::Help) {
        std::fputs(HelpText().c_str(), stdout);
        return exOk;
    }
    if (options.Mode == TReadoutOptions::TMode::Version) {
        std::printf("quadrelix-readout %s\n", kQuadrelixVersion);
        return exOk;
    }

    // The windows exist but are never shown; the caller may choose another platform.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A reader that goes away is a write error, not the end of the program.
    std::signal(SIGPIPE, SIG_IGN);

    qInstallMessageHandler(&QtMessages);
    // Qt sees no argument of ours.
    int qtArgc = 1;
    TApplication app(qtArgc, argv);
    TApplication::setApplicationName(QStringLiteral("Quadrelix"));

    auto seam = std::make_unique<TReadoutModal>();
    TReadoutModal& modal = *seam;
    std::unique_ptr<TModalSeam> previous = InstallModal(std::move(seam));

    int code = exFailure;
    try {
        code = TReadout(options, modal).Run();
    } catch (const std::exception& e) {
        TReadoutModal::PrintError(QString::fromLocal8Bit(e.what()));
        DestroyForms();
    } catch (...) {
        TReadoutModal::PrintError(QStringLiteral("Unknown error"));
        DestroyForms();
    }
    InstallModal(std::move(previous));
    return code;
}
