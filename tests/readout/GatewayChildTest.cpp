// quadrelix-gateway as a child beside quadrelix-readout: it keeps the
// desktop's data file (what it keeps in the history for a simulated unit is
// what quadrelix-readout saves for an identical one, but for line 8's value,
// and that value reads back, under the user's locale, as the moment of the
// read-out), and it stops on signals as every program does.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ReadoutChild.h"
#include "UnitSim.h"
#include "history/SqliteHistoryStore.h"
#include "print/DateTimeText.h"
#include "support/CommaLocaleGuard.h"

namespace {

using namespace std::chrono_literals;

// A loopback port where nothing listens: the gateway reads out and keeps
// whether or not a broker is there.
int UnusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Every read-out the history holds, as its data file.
std::vector<std::string> KeptFiles(const std::string& database)
{
    std::vector<std::string> files;
    TSqliteHistoryStore store(database);
    for (const auto& unit : store.Units())
        for (const auto& row : store.Readouts(unit.Unit))
            files.push_back(store.Bytes(row.Id).value_or(""));
    return files;
}

TEST(GatewayFile, KeptAsTheReadOutSavesItButForTheDate)
{
    // A comma locale with its own date form, for the programs and for this
    // test's reading of the date.
    const std::map<std::string, std::string> german = {{"LC_ALL", "de_DE.UTF-8"}, {"LANG", "de_DE.UTF-8"}};
    CommaLocaleGuard locale;
    TReadoutPlace place;
    TUnitSim forReadout(TSimUnitData::Sample()), forGateway(TSimUnitData::Sample());

    const std::string csv = place.File("unit.csv");
    const TChildEnd readout = RunReadout(place,
                                         {"--port", forReadout.SlavePath(), "--output", csv, "--location",
                                          "Hall 3 press 1", "--description", "the first", "--no-history"},
                                         german, 90s);
    ASSERT_TRUE(readout.Exited && readout.Code == 0) << readout.Err;

    const std::string inventory = place.File("units.txt");
    std::ofstream(inventory) << "press1;" << forGateway.SlavePath() << ";Hall 3 press 1;the first\n";
    const std::string database = place.File("gateway.sqlite");
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    TReadoutChild gateway(QX_GATEWAY_BINARY, place,
                          {"--inventory", inventory, "--database", database, "--interval", "1h", "--broker",
                           "mqtt://127.0.0.1:" + std::to_string(UnusedPort())},
                          german);
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    std::vector<std::string> kept;
    while (kept.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(500ms);
        if (FileExists(database))
            kept = KeptFiles(database);
    }
    const QDateTime after = QDateTime::currentDateTime().addSecs(2);
    gateway.Send(SIGTERM);
    const TChildEnd end = gateway.Wait(30s);
    ASSERT_EQ(kept.size(), 1u) << end.Err;
    EXPECT_TRUE(end.Exited && end.Code == 0) << "a service's stop is its normal end\n" << end.Err;

    const std::string saved = ReadFileBytes(csv);
    const std::vector<std::string> want = Lines(saved), got = Lines(kept.front());
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (i != 7) {
            EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
        }
    }
    // Byte for byte, line ends included, once line 8 is the same.
    const std::string wantLine8 = want[7], gotLine8 = got[7];
    std::string expected = saved;
    expected.replace(expected.find(wantLine8), wantLine8.size(), gotLine8);
    EXPECT_EQ(kept.front(), expected);

    const std::string prefix = "Date/Time:;";
    ASSERT_EQ(gotLine8.rfind(prefix, 0), 0u) << gotLine8;
    const std::string field = gotLine8.substr(prefix.size(), gotLine8.find(';', prefix.size()) - prefix.size());
    const auto date = ReadDateTimeText(QString::fromLatin1(field));
    ASSERT_TRUE(date.has_value()) << gotLine8;
    EXPECT_GE(*date, before) << gotLine8;
    EXPECT_LE(*date, after) << gotLine8;
}

// One signal stops the gateway at the read-out's next step; here the step
// under way waits for a reply that never comes, and the second signal does
// not wait for it.
TEST(GatewayStop, TheSecondSignalEndsAtOnce)
{
    TReadoutPlace place;
    TUnitSim unit(TSimUnitData::Sample());
    TUnitFaults faults;
    faults.ReplyFaultsFor = "lst_stop_angles_frw";
    faults.NoReply = true;
    unit.SetFaults(faults);
    const std::string inventory = place.File("units.txt");
    std::ofstream(inventory) << "press1;" << unit.SlavePath() << "\n";
    TReadoutChild gateway(QX_GATEWAY_BINARY, place,
                          {"--inventory", inventory, "--database", place.File("gateway.sqlite"), "--broker",
                           "mqtt://127.0.0.1:" + std::to_string(UnusedPort())});
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    const auto asked = [&] {
        for (const TReceivedCommand& c : unit.Commands())
            if (c.Text == "lst_stop_angles_frw")
                return true;
        return false;
    };
    while (!asked() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(asked());
    // Two different signals: two of one kind sent at once may arrive as one.
    gateway.Send(SIGTERM);
    gateway.Send(SIGINT);
    const TChildEnd end = gateway.Wait(15s);
    ASSERT_TRUE(end.Exited) << "signal " << end.Signal << (end.TimedOut ? ", timed out" : "");
    EXPECT_EQ(end.Code, 130) << end.Err;
    EXPECT_EQ(end.Err.find("stopped;"), std::string::npos) << "the clean stop ran to its end\n" << end.Err;
}

}  // namespace
