// quadrelix-readout --port with a device path or a network port: the same
// read-out as through a COM name, and the same message when nothing is there.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ReadoutChild.h"
#include "Ser2net.h"
#include "UnitSim.h"

namespace {

// The data file without its date line (line 8).
std::vector<std::string> WithoutDate(const std::string& file)
{
    std::vector<std::string> lines = Lines(file);
    // Index 7 is the eighth line, the date; a file of seven lines or fewer comes back whole.
    if (lines.size() > 7)
        lines.erase(lines.begin() + 7);
    return lines;
}

TEST(ReadoutPort, ADevicePathOrANetworkPortReadsOutAsAComNameDoes)
{
    TReadoutPlace place;
    TUnitSim unit(TSimUnitData::Sample());
    unit.PublishAs(place.Links(), "COM1");
    const TChildEnd viaCom = RunReadout(place, {"--port", "COM1"});
    ASSERT_TRUE(viaCom.Exited);
    ASSERT_EQ(viaCom.Code, 0) << viaCom.Err;
    // The COM read-out is the reference that every other port's output must match, so it must
    // fully succeed first.
    ASSERT_EQ(Lines(viaCom.Out).size(), 197u);

    std::unique_ptr<TSer2net> server;
    std::vector<std::string> ports = {unit.SlavePath()};
    // An empty reason means ser2net can run; otherwise only the device path is tried, and a note
    // goes to stderr.
    if (TSer2net::Unavailable().empty()) {
        server = std::make_unique<TSer2net>(unit.SlavePath());
        ports.push_back(server->TcpUrl());
        ports.push_back(server->Rfc2217Url());
    } else {
        std::fprintf(stderr, "network ports left out: ser2net cannot run here: %s\n", TSer2net::Unavailable().c_str());
    }
    for (const std::string& port : ports) {
        SCOPED_TRACE(port);
        // Cleared per port so the check below sees only the commands sent through this port.
        unit.ClearRecord();
        const TChildEnd end = RunReadout(place, {"--port", port, "--quiet"});
        ASSERT_TRUE(end.Exited);
        EXPECT_EQ(end.Code, 0) << end.Err;
        EXPECT_EQ(end.Err, "");
        // The date line differs between runs, so both outputs drop it before comparing.
        EXPECT_EQ(WithoutDate(end.Out), WithoutDate(viaCom.Out));
        EXPECT_FALSE(unit.Commands().empty()) << "the unit was asked through this port";
    }
}

TEST(ReadoutPort, NothingThereIsCannotOpenWithTheReason)
{
    TReadoutPlace place;
    if (const std::string why = TSer2net::Unavailable(); !why.empty())
        GTEST_SKIP() << "ser2net cannot run here: " << why;
    // A free port number on loopback: listened on once, then given back.
    std::string url;
    {
        TUnitSim unit;
        // The server and simulator are destroyed when the block ends, so nothing listens on the
        // URL afterwards.
        url = TSer2net(unit.SlavePath()).TcpUrl();
    }
    // One missing device file and one unanswered TCP port; both must fail the same way.
    for (const std::string& port : {place.File("no-such-device"), url}) {
        SCOPED_TRACE(port);
        const TChildEnd end = RunReadout(place, {"--port", port, "--output", place.File("unit.csv")});
        ASSERT_TRUE(end.Exited);
        EXPECT_EQ(end.Code, 4);
        const std::vector<std::string> err = Lines(end.Err);
        ASSERT_GE(err.size(), 2u) << end.Err;
        EXPECT_EQ(err[0], "quadrelix-readout: Cannot open COM-Port!");
        EXPECT_NE(err[1].find(port), std::string::npos) << "the reason beneath it names the port";
        // A port that cannot be opened must leave no output file behind.
        EXPECT_FALSE(FileExists(place.File("unit.csv")));
    }
}

}  // namespace
