// quadrelix-readout against the simulated unit writes what the desktop
// program writes: the data file of File > Save File (to a file or to standard
// output), the three-page report of File > Print as a PDF, and the same report
// again from the saved file. The progress line shows on a terminal only.

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include "ReadoutChild.h"
#include "UnitSim.h"
#include "app/TForm1.h"
#include "files/TForm5.h"
#include "support/AppFixture.h"

namespace {

// Windows-1252 in the file: "ü" is 0xFC, the en dash 0x96.
const std::string kLocation = "Halle 3 \xE2\x80\x93 Pr\xC3\xBC"
                              "fstand 7";  // UTF-8 on the command line
const std::string kDescription = "Line 4, station 12\nafter the press; second shift";

// The pages of a PDF as pdftotext reads them; empty when it cannot.
std::vector<QString> PdfPages(const std::string& path)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QString::fromStdString(path), "-"});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    QStringList pages = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.removeLast();
    return {pages.begin(), pages.end()};
}

// The report's text without the printing time, which differs between runs.
QString WithoutPrintTime(QString page)
{
    static const QRegularExpression dateLine(QStringLiteral("Date / Time:[^\\n]*"));
    return page.replace(dateLine, QStringLiteral("Date / Time: (printed)"));
}

// A pseudo-terminal whose slave becomes a child's standard error.
struct TTerminal {
    int Master = -1, Slave = -1;
    TTerminal()
    {
        Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0)
            return;
        char name[128];
        if (::ptsname_r(Master, name, sizeof name) == 0)
            Slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~TTerminal()
    {
        if (Slave >= 0)
            ::close(Slave);
        if (Master >= 0)
            ::close(Master);
    }
    // Everything written so far; reading keeps the terminal from filling up.
    void Drain(std::string& into) const
    {
        char buffer[4096];
        pollfd p{Master, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0) {
            const ssize_t n = ::read(Master, buffer, sizeof buffer);
            if (n <= 0)
                return;
            into.append(buffer, std::size_t(n));
        }
    }
};

// The desktop program's own save after an upload from an identical unit.
class DesktopSave : public AppFixture {
protected:
    DesktopSave() { DeferStart(); }
};

TEST_F(DesktopSave, ReadOutWritesWhatTheDesktopWritesAndPrints)
{
    // Two identical units: one for the program, one for the windows in-test.
    TReadoutPlace place;
    TUnitSim unitA(TSimUnitData::Sample()), unitB(TSimUnitData::Sample()), desktopUnit(TSimUnitData::Sample());
    unitA.PublishAs(place.Links(), "COM1");
    TReadoutPlace placeB;
    unitB.PublishAs(placeB.Links(), "COM1");
    desktopUnit.PublishAs(linksDir_, "COM1");

    const std::string csv = place.File("unit.csv"), pdf = place.File("unit.pdf");
    std::map<std::string, std::string> env;
    if (const std::string comma = CommaLocale(); !comma.empty())
        env["LC_ALL"] = comma;  // numbers keep their "." under a comma locale

    // A: discovery, upload, file and report, progress on a terminal.
    TTerminal terminal;
    ASSERT_GE(terminal.Slave, 0);
    TReadoutChild childA(place, {"--output", csv, "--pdf", pdf, "--location", kLocation, "--description", kDescription},
                         env, terminal.Slave);
    // B: the same read-out to standard output, standard error not a terminal.
    TReadoutChild childB(placeB, {"--port", "COM1", "--location", kLocation, "--description", kDescription}, env);

    // Meanwhile the desktop: Data > Upload, then File > Save File.
    Start();
    ASSERT_EQ(Form1->SelectedPort, "COM1");
    Form5->SetLocation(QString::fromUtf8(kLocation.c_str()));
    Form5->SetDescription(QString::fromUtf8(kDescription.c_str()));
    Form1->acDatenUploadExecute();
    const std::string desktopCsv = temp_.Make("desktop") + "/desktop.csv";
    script_->SaveAnswers.push_back(QString::fromStdString(desktopCsv));
    Form1->acDateiSpeichernExecute();
    ASSERT_TRUE(script_->Messages.empty()) << script_->Messages.front().toStdString();

    std::string progress;
    TChildEnd endA;
    {
        auto waiting = std::async(std::launch::async, [&] { return childA.Wait(std::chrono::seconds(90)); });
        while (waiting.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            terminal.Drain(progress);
        endA = waiting.get();
        terminal.Drain(progress);
    }
    const TChildEnd endB = childB.Wait(std::chrono::seconds(90));

    ASSERT_TRUE(endA.Exited) << "signal " << endA.Signal << (endA.TimedOut ? ", timed out" : "");
    ASSERT_EQ(endA.Code, 0) << progress;
    ASSERT_TRUE(endB.Exited);
    ASSERT_EQ(endB.Code, 0) << endB.Err;

    {
        SCOPED_TRACE("--output is the desktop's file, the date line aside");
        const std::string expected = ReadFileBytes(desktopCsv), actual = ReadFileBytes(csv);
        const auto want = Lines(expected), got = Lines(actual);
        ASSERT_EQ(got.size(), 197u);
        ASSERT_EQ(want.size(), got.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (i == 7) {
                EXPECT_EQ(got[i].rfind("Date/Time:;", 0), 0u) << got[i];
            } else {
                EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
            }
        }
        // Every line ends in CR LF, and the texts are Windows-1252 as the desktop writes them.
        EXPECT_EQ(std::count(actual.begin(), actual.end(), '\n'), 197);
        EXPECT_EQ(std::count(actual.begin(), actual.end(), '\r'), 197);
        EXPECT_EQ(got[1], "Halle 3 \x96 Pr\xFC"
                          "fstand 7");
        EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const std::string& line) {
            return line.rfind("Last Cycle Time:;", 0) == 0 && line.find('.') != std::string::npos;
        })) << "no decimal point in the cycle time";
    }
    {
        SCOPED_TRACE("standard output carries the same file, and standard error stays empty off a terminal");
        const auto fromFile = Lines(ReadFileBytes(csv)), fromOut = Lines(endB.Out);
        ASSERT_EQ(fromOut.size(), fromFile.size());
        for (std::size_t i = 0; i < fromOut.size(); ++i) {
            if (i != 7) {
                EXPECT_EQ(fromOut[i], fromFile[i]) << "line " << i + 1;
            }
        }
        EXPECT_EQ(endB.Err, "");
    }
    {
        SCOPED_TRACE("the progress line on the terminal names the steps in words");
        for (const char* words : {"firmware revision", "stop angles forward", "cycle times"})
            EXPECT_NE(progress.find(words), std::string::npos) << words << "\n" << progress;
        EXPECT_EQ(progress.find("lst_"), std::string::npos) << progress;
        EXPECT_NE(progress.find("100%"), std::string::npos) << progress;
    }

    const std::vector<QString> pages = PdfPages(pdf);
    {
        SCOPED_TRACE("--pdf is the three-page report");
        ASSERT_EQ(pages.size(), 3u);
        for (int p = 0; p < 3; ++p) {
            EXPECT_TRUE(pages[p].contains(QStringLiteral("Quadrelix v1.7")));
            EXPECT_TRUE(pages[p].contains(QString::fromUtf8(kLocation.c_str()))) << pages[p].toStdString();
            EXPECT_TRUE(pages[p].contains(QStringLiteral("- page %1 of 3 -").arg(p + 1)));
        }
        EXPECT_TRUE(pages[0].contains(QStringLiteral("TU-200 V2.14")));
        EXPECT_TRUE(pages[0].contains(QStringLiteral("Number of Cycles:")));
        EXPECT_TRUE(pages[1].contains(QStringLiteral("Stop Angle forward")));
        EXPECT_TRUE(pages[2].contains(QStringLiteral("Cycle Times:")));
    }
    {
        SCOPED_TRACE("--from the saved file gives the same report");
        const std::string again = place.File("again.pdf");
        const TChildEnd end = RunReadout(place, {"--from", csv, "--pdf", again}, env);
        ASSERT_TRUE(end.Exited);
        ASSERT_EQ(end.Code, 0) << end.Err;
        EXPECT_EQ(end.Out, "");
        const std::vector<QString> pagesAgain = PdfPages(again);
        ASSERT_EQ(pagesAgain.size(), pages.size());
        for (std::size_t p = 0; p < pages.size(); ++p)
            EXPECT_EQ(WithoutPrintTime(pagesAgain[p]).toStdString(), WithoutPrintTime(pages[p]).toStdString());
    }
}

}  // namespace
