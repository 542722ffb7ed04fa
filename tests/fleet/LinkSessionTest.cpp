// Sessions over the real link against simulated units, many at once: the
// record of each, and each failure sorted into its kind.

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "support/FakeComPortServer.h"
#include "TempPortRoots.h"
#include "UnitSim.h"
#include "fleet/Fleet.h"
#include "fleet/LinkSession.h"
#include "serial/TCommPort.h"

namespace {

using namespace std::chrono_literals;

TFleetOptions Options()
{
    TFleetOptions o;
    o.Retries = 1;
    o.FirstPause = 50ms;
    o.TimeLimit = 60s;
    return o;
}

}  // namespace

TEST(LinkSession, ReadsUnitsAtOnceAndSortsTheirFailures)
{
    TTempRoots roots;
    TUnitSim byName, byPath, silent, held;
    byName.PublishAs(roots.roots.Links, "COM1");
    silent.PublishAs(roots.roots.Links, "COM3");
    held.PublishAs(roots.roots.Links, "COM4");
    TUnitFaults mute;
    mute.NoEcho = true;
    silent.SetFaults(mute);
    // Another program has the port for the whole run.
    TCommPort holder(roots.Map());
    holder.SetPortName("COM4");
    holder.OpenPort();

    const std::vector<TInventoryUnit> units = {
        {"by-name", "COM1", "Hall 1", "first\r\nline two", 1, 0},
        {"by-path", byPath.SlavePath(), "Hall 2", "", 2, 0},
        {"silent", "COM3", "Hall 3", "", 3, 0},
        {"held", "COM4", "Hall 4", "", 4, 0},
        {"missing", "COM9", "Hall 9", "", 5, 0},
    };
    std::vector<std::string> keys;
    for (const auto& u : units)
        keys.push_back(u.Name);
    TFleet fleet(units, keys, Options(), LinkSession(roots.Map()));
    const auto outcomes = fleet.Run(nullptr);

    for (std::size_t i : {0u, 1u}) {
        SCOPED_TRACE(units[i].Name);
        ASSERT_TRUE(outcomes[i].Succeeded) << outcomes[i].Error.Reason;
        EXPECT_EQ(outcomes[i].Tries, 1);
        EXPECT_EQ(outcomes[i].Data.edtFirmwareRev, TSimUnitData::Sample().Firmware);
        EXPECT_EQ(outcomes[i].Data.edtCntCycles, "12345");
        EXPECT_EQ(outcomes[i].Data.Location, units[i].Location);
        EXPECT_EQ(outcomes[i].Data.Description, units[i].Description);
        EXPECT_TRUE(outcomes[i].Data.Reached.Texts.all());
        EXPECT_TRUE(outcomes[i].Data.Reached.Slots.all());
    }
    EXPECT_EQ(outcomes[2].Failure, TFailureKind::NoAnswer);
    EXPECT_EQ(outcomes[2].Tries, 2);
    EXPECT_EQ(outcomes[3].Failure, TFailureKind::PortBusy);
    EXPECT_EQ(outcomes[3].Tries, 2);
    EXPECT_NE(outcomes[3].Error.Reason, "");
    EXPECT_EQ(outcomes[4].Failure, TFailureKind::PortMissing) << outcomes[4].Error.Reason;
    EXPECT_EQ(outcomes[4].Tries, 1);
}

// A serial server that hangs up while the port is opened (as ser2net does
// when its device is busy) is tried again; here the second try finds the
// unit itself behind the port's name.
TEST(LinkSession, AConnectionLostWhileOpeningIsTriedAgain)
{
    TTempRoots roots;
    TFakeComPortServer::TBehaviour hangUp;
    hangUp.RejectWith = "Port's device already in use\r\n";
    TFakeComPortServer server(hangUp);
    TUnitSim unit;
    roots.Link("COM5", server.Url());

    class TRelinkOnRetry : public TFleetObserver {
    public:
        TRelinkOnRetry(const TTempRoots& roots, std::string target) : roots_(roots), target_(std::move(target)) {}
        void Changed(std::size_t, const TUnitStatus& status) override
        {
            if (status.Phase != TUnitPhase::Retrying)
                return;
            firstFailure = status.Failure;
            std::remove((roots_.roots.Links + "/COM5").c_str());
            roots_.Link("COM5", target_);
        }
        std::atomic<TFailureKind> firstFailure{TFailureKind::None};

    private:
        const TTempRoots& roots_;
        std::string target_;
    } relink(roots, unit.SlavePath());

    TFleetOptions options = Options();
    options.Retries = 1;
    TFleet fleet({{"u", "COM5", "Hall 5", "", 1, 0}}, {"k"}, options, LinkSession(roots.Map()));
    const auto outcomes = fleet.Run(&relink);
    EXPECT_STREQ(FailureKindName(relink.firstFailure), "connection-lost");
    EXPECT_EQ(server.Connections(), 1);
    ASSERT_TRUE(outcomes[0].Succeeded) << outcomes[0].Error.Reason;
    EXPECT_EQ(outcomes[0].Tries, 2);
    EXPECT_EQ(outcomes[0].Data.edtCntCycles, "12345");
}

// The project information is cut as the Project Information dialog cuts
// it, in UTF-16 units: the fleet, the gateway and --format json all read
// through this session.
TEST(LinkSession, NamesTheRecordAsTheDialogWouldTakeIt)
{
    TTempRoots roots;
    TUnitSim unit;
    unit.PublishAs(roots.roots.Links, "COM1");
    // 71 two-byte letters: the dialog keeps 70 (140 bytes), a cut by bytes
    // would keep 35.
    std::string location;
    for (int i = 0; i < 71; ++i)
        location += "\xC3\xA4";  // ä
    std::string description = "line one\nline two";
    TFleet fleet({{"u", "COM1", location, description, 1, 0}}, {"k"}, Options(), LinkSession(roots.Map()));
    const auto outcomes = fleet.Run(nullptr);
    ASSERT_TRUE(outcomes[0].Succeeded) << outcomes[0].Error.Reason;
    EXPECT_EQ(outcomes[0].Data.Location, location.substr(0, 140));
    EXPECT_EQ(outcomes[0].Data.Description, "line one\r\nline two");
}

// The operator's stop mid-upload ends the session at its next step and the
// port is given back.
TEST(LinkSession, AStopMidUploadClosesThePort)
{
    TTempRoots roots;
    TUnitSim unit;
    unit.SetPaced(true);  // long enough to stop it halfway
    unit.PublishAs(roots.roots.Links, "COM1");
    TFleet fleet({{"u", "COM1", "u", "", 1, 0}}, {"k"}, Options(), LinkSession(roots.Map()));

    class TStopAtHalf : public TFleetObserver {
    public:
        explicit TStopAtHalf(TFleet& fleet) : fleet_(fleet) {}
        void Changed(std::size_t, const TUnitStatus& status) override
        {
            if (status.Phase == TUnitPhase::Reading && status.Percent >= 40 && !stopped_.exchange(true))
                std::thread([this] { fleet_.Stop(); }).join();
        }

    private:
        TFleet& fleet_;
        std::atomic<bool> stopped_{false};
    } observer(fleet);
    const auto start = std::chrono::steady_clock::now();
    const auto outcomes = fleet.Run(&observer);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(outcomes[0].Failure, TFailureKind::Interrupted);
    EXPECT_EQ(outcomes[0].Tries, 1);
    TCommPort after(roots.Map());
    after.SetPortName("COM1");
    EXPECT_NO_THROW(after.OpenPort());
}
