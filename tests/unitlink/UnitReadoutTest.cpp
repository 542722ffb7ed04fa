// One read-out of one unit through the core, against the simulated unit:
// whether the unit answered comes from one place, a stop from another
// thread ends it and gives the port back.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "TempPortRoots.h"
#include "UnitSim.h"
#include "serial/TCommPort.h"
#include "unit/UnitReadout.h"

namespace {

bool PortFree(const TTempRoots& roots, const std::string& name)
{
    TCommPort port(roots.Map());
    port.SetPortName(name);
    try {
        port.OpenPort();
        return true;
    } catch (const ECommError&) {
        return false;
    }
}

}  // namespace

TEST(UnitReadout, TellsWhetherTheUnitAnsweredAndGivesThePortBack)
{
    TUnitFaults silent;
    silent.NoEcho = true;
    TUnitFaults refusesFirmware;
    refusesFirmware.RefuseCommand = "fw_rev";
    TUnitFaults refusesAList;
    refusesAList.RefuseCommand = "lst_stop_angles_frw";
    const struct {
        const char* Name;
        TUnitFaults Faults;
        std::optional<TUnitErrorKind> Error;
        bool Answered;
        const char* Says = "";  // in the reason: the command as sent and in words
    } cases[] = {
        {"whole", {}, std::nullopt, true},
        {"silent", silent, TUnitErrorKind::CommunicationFailed, false},
        // Past the check the unit has answered, whichever command failed.
        {"refuses the firmware revision", refusesFirmware, TUnitErrorKind::UploadError, true,
         "the unit refused \"fw_rev\" (firmware revision): "},
        {"refuses a list", refusesAList, TUnitErrorKind::UploadError, true,
         "the unit refused \"lst_stop_angles_frw\" (stop angles forward): "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempRoots roots;
        TUnitSim unit;
        unit.SetFaults(c.Faults);
        unit.PublishAs(roots.roots.Links, "COM2");
        TUnitReadout readout(roots.Map());
        const TReadoutResult result = readout.Run({"COM2", "Hall 2", "first\nsecond", ","});
        ASSERT_EQ(result.Error.has_value(), c.Error.has_value()) << (result.Error ? result.Error->Reason : "");
        if (c.Error) {
            EXPECT_EQ(result.Error->Kind, *c.Error);
            EXPECT_NE(result.Error->Reason.find(c.Says), std::string::npos) << result.Error->Reason;
        }
        EXPECT_EQ(result.Answered, c.Answered);
        if (!c.Error) {
            EXPECT_EQ(result.Data.edtCntCycles, "12345");
            EXPECT_EQ(result.Data.Location, "Hall 2");
            EXPECT_EQ(result.Data.Description, "first\r\nsecond");
        }
        EXPECT_TRUE(PortFree(roots, "COM2"));
    }
}

TEST(UnitReadout, AStopFromAnotherThreadEndsItAtItsNextStep)
{
    TTempRoots roots;
    TUnitSim unit;
    unit.SetPaced(true);
    unit.PublishAs(roots.roots.Links, "COM1");
    TUnitReadout readout(roots.Map());
    std::atomic<bool> asked{false};
    std::thread stopper;
    const TReadoutResult result = readout.Run({"COM1"}, [&](int percent, const std::string&) {
        if (percent >= 20 && !asked.exchange(true))
            stopper = std::thread([&readout] { readout.RequestStop(); });
    });
    stopper.join();
    ASSERT_TRUE(result.Error.has_value());
    EXPECT_EQ(result.Error->Kind, TUnitErrorKind::Interrupted);
    EXPECT_TRUE(PortFree(roots, "COM1"));
    // A stopped read-out stays stopped: a later run does not touch the unit.
    const std::size_t heard = unit.Commands().size();
    EXPECT_EQ(readout.Run({"COM1"}).Error->Kind, TUnitErrorKind::Interrupted);
    EXPECT_EQ(unit.Commands().size(), heard);
}
