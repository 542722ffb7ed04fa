// The program against a real serial device server: ser2net serves the
// simulated unit's pseudo-terminal as an RFC 2217 port and as a raw TCP port
// on 127.0.0.1, and the port links name those ports. Discovery, upload,
// measurement, the line settings reaching the device, and a server that
// goes away in the middle of an upload.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QEventLoop>
#include <QLabel>
#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "Ser2net.h"
#include "UnitSim.h"
#include "app/TForm1.h"
#include "files/DataFileExport.h"
#include "link/TForm4.h"
#include "link/TForm6.h"
#include "support/AppFixture.h"
#include "support/LinkFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

void RunEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int CountCommands(const TUnitSim& unit, const std::string& text)
{
    const auto commands = unit.Commands();
    return int(
        std::count_if(commands.begin(), commands.end(), [&](const TReceivedCommand& c) { return c.Text == text; }));
}

// The windows with the simulated unit behind ser2net, linked as COM3 (and
// whatever else a test links before Start).
class Ser2netFixture : public AppFixture {
protected:
    Ser2netFixture() { DeferStart(); }

    void SetUp() override
    {
        AppFixture::SetUp();
        const std::string why = TSer2net::Unavailable();
        if (!why.empty())
            GTEST_SKIP() << "ser2net cannot run here: " << why;
        QLocale::setDefault(QLocale::c());
        unit_ = std::make_unique<TUnitSim>(TSimUnitData::Sample());
        server_ = std::make_unique<TSer2net>(unit_->SlavePath());
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        server_.reset();
        unit_.reset();
    }

    // A port number on which nothing listens.
    static int ClosedPort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(fd);
        return ntohs(a.sin_port);
    }

    std::unique_ptr<TUnitSim> unit_;
    std::unique_ptr<TSer2net> server_;
};

TEST_F(Ser2netFixture, DiscoveryPassesADeadServerAndFindsTheUnitBehindSer2net)
{
    ports_.Link("COM1", "rfc2217://127.0.0.1:" + std::to_string(ClosedPort()));
    ports_.Link("COM3", server_->Rfc2217Url());
    const auto start = Clock::now();
    Start();
    EXPECT_LT(MsSince(start), 2000 + 3000);  // the dead one costs less than its connect bound
    EXPECT_EQ(Form1->SelectedPort, "COM3");
    EXPECT_TRUE(Form1->ComItems[0]->isVisible());
    EXPECT_FALSE(Form1->ComItems[1]->isVisible());
    EXPECT_TRUE(Form1->ComItems[2]->isVisible());
    EXPECT_TRUE(Form1->ComItems[2]->isChecked());
    EXPECT_EQ(Form1->StatusPanelText(0), QStringLiteral("COM3"));
    EXPECT_FALSE(Form1->CommPort->IsOpen());
    EXPECT_EQ(CountCommands(*unit_, "com_check"), 1);
    EXPECT_TRUE(script_->Messages.empty());
}

TEST_F(Ser2netFixture, AFullUploadGivesTheSameDataAsThroughTheLocalPort)
{
    // The same unit data on a local pseudo-terminal as COM2.
    TUnitSim local(TSimUnitData::Sample());
    local.PublishAs(linksDir_, "COM2");
    ports_.Link("COM3", server_->Rfc2217Url());
    Start();
    ASSERT_EQ(Form1->SelectedPort, "COM2");
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));

    // Through the network first, onto windows that still hold their initial
    // values, so that only a complete upload can match the local one.
    Form1->Com31Click();
    unit_->ClearRecord();
    Form1->acDatenUploadExecute();
    EXPECT_EQ(Form4->Label2->text(), QStringLiteral("Parameters uploaded successfully..."));
    EXPECT_FALSE(Form1->CommPort->IsOpen());
    const QByteArray network = ComposeDataFile(when);
    EXPECT_EQ(unit_->Commands().size(), 12u);

    Form1->Com21Click();
    Form1->acDatenUploadExecute();
    EXPECT_EQ(Form4->Label2->text(), QStringLiteral("Parameters uploaded successfully..."));
    const QByteArray direct = ComposeDataFile(when);
    EXPECT_EQ(network, direct);
    EXPECT_TRUE(script_->Messages.empty());
}

// The live measurement through RFC 2217 and through raw TCP: each tick opens
// the port, which on the network is a new connection.
TEST_F(Ser2netFixture, TheMeasurementRunsThroughBothKindsOfPort)
{
    ports_.Link("COM3", server_->Rfc2217Url());
    ports_.Link("COM4", server_->TcpUrl());
    Start();
    ASSERT_EQ(Form1->SelectedPort, "COM3");
    TSimUnitData data = TSimUnitData::Sample();

    struct TCase {
        int Item;
        const char* Angle;
        QString Shown;
    };
    const TCase cases[] = {{3, "1234", QStringLiteral("  123.4 \u00B0")}, {4, "-5", QStringLiteral("   -0.5 \u00B0")}};
    for (const TCase& c : cases) {
        Form1->ComClick(c.Item);
        data.Angle = c.Angle;
        unit_->SetData(data);
        unit_->ClearRecord();
        Form6->CheckBox1->setChecked(true);
        RunEventsFor(1500);
        Form6->CheckBox1->setChecked(false);
        EXPECT_TRUE(script_->Messages.empty()) << c.Item;
        EXPECT_EQ(Form6->Label1->text(), c.Shown) << c.Item;
        // About fifteen ticks; a loaded machine may manage fewer.
        EXPECT_GE(CountCommands(*unit_, "angle"), 4) << c.Item;
        EXPECT_FALSE(Form1->CommPort->IsOpen());
        // Both ports lead to the same device, and ser2net gives it free a
        // moment after the last connection has gone.
        RunEventsFor(500);
    }
}

TEST_F(Ser2netFixture, AServerStoppedInTheMiddleOfAnUploadEndsItWithUploadError)
{
    ports_.Link("COM3", server_->Rfc2217Url());
    Start();
    ASSERT_EQ(Form1->SelectedPort, "COM3");
    unit_->ClearRecord();

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < end && CountCommands(*unit_, "lst_cycle_times") == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        server_->Stop();
        stopped = true;
    });
    const auto start = Clock::now();
    Form1->acDatenUploadExecute();
    const long ms = MsSince(start);
    stopper.join();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(Form4->Label2->text(), QStringLiteral("Upload Error!"));
    EXPECT_FALSE(Form1->CommPort->IsOpen());
    EXPECT_LT(ms, 15000);
    // Nothing after the list that was cut reached the unit.
    EXPECT_EQ(CountCommands(*unit_, "lst_outputs"), 0);
}

// Serial level: what the negotiation asks of ser2net reaches the device, and a
// raw TCP port addressed as RFC 2217 fails in bounded time with a hint.
class Ser2netLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = TSer2net::Unavailable();
        if (!why.empty())
            GTEST_SKIP() << "ser2net cannot run here: " << why;
    }
    TTempRoots roots_;
};

TEST_F(Ser2netLine, TheLineSettingsReachTheDeviceBehindTheServer)
{
    linktest::TPty pty;
    // ser2net opens the device at 19200 baud; the open must bring it to 9600.
    TSer2net server(pty.SlavePath(), "19200n81");
    roots_.Link("COM3", server.Rfc2217Url());
    TCommPort port(roots_.Map());
    port.SetPortName("COM3");
    // OpenPort fails unless ser2net acknowledged 9600, 8 data bits, even
    // parity and one stop bit exactly as asked.
    port.OpenPort();
    EXPECT_EQ(pty.SlaveSpeed(), speed_t(B9600));
    port.SetBaudRate(4800);
    EXPECT_EQ(pty.SlaveSpeed(), speed_t(B4800));

    // Data passes both ways, 0xFF included.
    port.WriteChar('\xFF');
    port.WriteChar('A');
    port.FlushOutput();
    EXPECT_EQ(pty.Collect(100), "\xFF"
                                "A");
    pty.Send("\xFFok\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char buffer[101];
    EXPECT_EQ(port.ReadLine(buffer, 100), 4u);
    EXPECT_STREQ(buffer, "\xFFok");
    port.ClosePort();
}

TEST_F(Ser2netLine, ARawPortLinkedAsRfc2217FailsWithinTheBoundAndSaysWhatToWrite)
{
    linktest::TPty pty;
    TSer2net server(pty.SlavePath());
    roots_.Link("COM3", "rfc2217://127.0.0.1:" + std::to_string(server.TcpPort()));
    TCommPort port(roots_.Map());
    port.SetPortName("COM3");
    const auto start = Clock::now();
    try {
        port.OpenPort();
        FAIL() << "opened";
    } catch (const ECommError& e) {
        EXPECT_EQ(e.Code(), ceOpen);
        const std::string where = "127.0.0.1:" + std::to_string(server.TcpPort());
        EXPECT_EQ(e.Reason(),
                  "COM3 is the network port rfc2217://" + where + ". " + where +
                      " did not answer the RFC 2217 negotiation within 1 s (for a raw TCP port write tcp://" + where +
                      ").");
    }
    EXPECT_LT(MsSince(start), 1000 + 500);
    EXPECT_FALSE(port.IsOpen());
}

}  // namespace
