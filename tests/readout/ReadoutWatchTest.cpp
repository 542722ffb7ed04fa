// quadrelix-readout --watch prints the live angle until its time is up or a
// stop signal comes, and gives the port back on either way out; a read-out
// stopped halfway writes nothing; --list-ports names every port with its
// device and whether the unit answers there.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "ReadoutChild.h"
#include "UnitSim.h"
#include "serial/TCommPort.h"

namespace {

using namespace std::chrono_literals;

const std::regex kWatchLine(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d;-?\d+\.\d)");

std::size_t AngleCommands(const TUnitSim& unit)
{
    std::size_t n = 0;
    for (const TReceivedCommand& c : unit.Commands())
        n += c.Text == "angle";
    return n;
}

// Waits until the condition holds or the time is up.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The port the child used can be opened again at once: nothing holds it.
void ExpectPortFree(const TReadoutPlace& place, const std::string& name = "COM1")
{
    TCommPort port(std::make_shared<const TPortMap>(place.Roots()));
    port.SetPortName(name);
    EXPECT_NO_THROW(port.OpenPort());
    EXPECT_NO_THROW(port.ClosePort());
}

TEST(ReadoutWatch, LinesInTheFormatUntilTheTimeIsUp)
{
    TReadoutPlace place;
    TSimUnitData data = TSimUnitData::Sample();
    data.Angle = "1234";
    TUnitSim unit(data);
    unit.PublishAs(place.Links(), "COM1");

    std::map<std::string, std::string> env;
    if (const std::string comma = CommaLocale(); !comma.empty())
        env["LC_ALL"] = comma;
    const auto start = std::chrono::steady_clock::now();
    const TChildEnd end = RunReadout(place, {"--port", "COM1", "--watch", "2"}, env, 30s);
    const auto took = std::chrono::steady_clock::now() - start;

    ASSERT_TRUE(end.Exited) << "signal " << end.Signal << (end.TimedOut ? ", timed out" : "");
    EXPECT_EQ(end.Code, 0) << end.Err;
    EXPECT_EQ(end.Err, "");
    EXPECT_GE(took, 2s);
    const std::vector<std::string> lines = Lines(end.Out);
    // Ten a second when the machine is idle; a loaded machine gets fewer.
    EXPECT_GE(lines.size(), 3u);
    std::string previous;
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_match(line, kWatchLine)) << line;
        EXPECT_EQ(line.substr(line.find(';')), ";123.4") << line;
        EXPECT_GE(line, previous) << "time ran backwards";
        previous = line;
    }
    EXPECT_EQ(AngleCommands(unit), lines.size()) << "every answered measurement is one line";
    ExpectPortFree(place);
}

struct TStop {
    const char* Name;
    int Signal;
};

void PrintTo(const TStop& s, std::ostream* os) { *os << s.Name; }

class ReadoutStop : public ::testing::TestWithParam<TStop> {};

TEST_P(ReadoutStop, EndsTheWatchCleanlyWithThePortClosed)
{
    TReadoutPlace place;
    TUnitSim unit(TSimUnitData::Sample());
    unit.PublishAs(place.Links(), "COM1");

    TReadoutChild child(place, {"--watch", "600"});
    ASSERT_TRUE(WaitFor([&] { return Lines(child.OutSoFar()).size() >= 3; }, 30s)) << child.OutSoFar();
    child.Send(GetParam().Signal);
    const TChildEnd end = child.Wait(10s);

    ASSERT_TRUE(end.Exited) << "signal " << end.Signal << (end.TimedOut ? ", timed out" : "");
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(end.Err, "");
    ASSERT_FALSE(end.Out.empty());
    EXPECT_EQ(end.Out.back(), '\n') << "the last line is cut";
    for (const std::string& line : Lines(end.Out))
        EXPECT_TRUE(std::regex_match(line, kWatchLine)) << line;

    // The unit hears nothing more, and the port opens again.
    const std::size_t heard = unit.Commands().size();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(unit.Commands().size(), heard);
    ExpectPortFree(place);
}

TEST_P(ReadoutStop, StopsAReadOutWithoutWritingAnything)
{
    TReadoutPlace place;
    TUnitSim unit(TSimUnitData::Sample());
    unit.PublishAs(place.Links(), "COM1");
    const std::string out = place.File("unit.csv");

    TReadoutChild child(place, {"--port", "COM1", "--output", out});
    // Stopped in the middle of the lists.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const TReceivedCommand& c : unit.Commands())
                if (c.Text == "lst_stop_angles_frw")
                    return true;
            return false;
        },
        30s));
    child.Send(GetParam().Signal);
    const TChildEnd end = child.Wait(15s);

    ASSERT_TRUE(end.Exited) << "signal " << end.Signal << (end.TimedOut ? ", timed out" : "");
    EXPECT_EQ(end.Code, 130);  // as an inventory run stopped so
    EXPECT_EQ(end.Err, "quadrelix-readout: Interrupted; nothing was written.\n");
    EXPECT_FALSE(FileExists(out));
    ExpectPortFree(place);
}

// The clean stop waits for the step under way, here a reply that never
// comes; a second signal does not wait for it: the program ends at once
// with the same status, writes nothing, and the port is free.
TEST(ReadoutStopTwice, TheSecondSignalEndsAtOnce)
{
    TReadoutPlace place;
    TUnitSim unit(TSimUnitData::Sample());
    TUnitFaults faults;
    faults.ReplyFaultsFor = "lst_stop_angles_frw";
    faults.NoReply = true;
    unit.SetFaults(faults);
    unit.PublishAs(place.Links(), "COM1");
    const std::string out = place.File("unit.csv");

    TReadoutChild child(place, {"--port", "COM1", "--output", out});
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const TReceivedCommand& c : unit.Commands())
                if (c.Text == "lst_stop_angles_frw")
                    return true;
            return false;
        },
        30s));
    // Two different signals: two of one kind sent at once may arrive as one.
    child.Send(SIGINT);
    child.Send(SIGTERM);
    const TChildEnd end = child.Wait(15s);

    ASSERT_TRUE(end.Exited) << "signal " << end.Signal << (end.TimedOut ? ", timed out" : "");
    EXPECT_EQ(end.Code, 130);
    EXPECT_EQ(end.Err, "") << "the clean stop ran to its end";
    EXPECT_FALSE(FileExists(out));
    ExpectPortFree(place);
}

INSTANTIATE_TEST_SUITE_P(Signals, ReadoutStop, ::testing::Values(TStop{"SIGINT", SIGINT}, TStop{"SIGTERM", SIGTERM}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ReadoutListPorts, NamesDevicesAndWhereTheUnitAnswers)
{
    TReadoutPlace place;
    TUnitSim unit(TSimUnitData::Sample()), silent(TSimUnitData::Sample());
    TUnitFaults faults;
    faults.NoEcho = true;
    silent.SetFaults(faults);
    unit.PublishAs(place.Links(), "COM2");
    silent.PublishAs(place.Links(), "COM4");
    // A link to nothing, as a simulator that was killed leaves it.
    const std::string gone = place.Links() + "/COM3";
    ASSERT_EQ(::symlink("/dev/pts/nonexistent", gone.c_str()), 0);

    const TChildEnd end = RunReadout(place, {"--list-ports"});
    ASSERT_TRUE(end.Exited);
    EXPECT_EQ(end.Code, 0) << end.Err;
    EXPECT_EQ(end.Err, "");
    const std::vector<std::string> lines = Lines(end.Out);
    ASSERT_EQ(lines.size(), 3u) << end.Out;
    const std::regex row(R"((COM\d+) +(\S+ -> \S+) +(unit found|no unit answered|no device there)(  \(.*\))?)");
    const std::vector<std::array<std::string, 3>> expected = {
        {"COM2", place.Links() + "/COM2 -> " + unit.SlavePath(), "unit found"},
        {"COM3", gone + " -> /dev/pts/nonexistent", "no device there"},
        {"COM4", place.Links() + "/COM4 -> " + silent.SlavePath(), "no unit answered"},
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, row)) << lines[i];
        EXPECT_EQ(m[1], expected[i][0]);
        EXPECT_EQ(m[2], expected[i][1]);
        EXPECT_EQ(m[3], expected[i][2]);
    }
    // The listing gives every port back.
    ExpectPortFree(place, "COM2");
    ExpectPortFree(place, "COM4");
}

}  // namespace
