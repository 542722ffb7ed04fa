// What the operator reads while units are read out: in place on a terminal,
// plain lines in a log.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "fleet/FleetDisplay.h"

namespace {

std::vector<TInventoryUnit> TwoUnits()
{
    return {{"press-1", "COM3", "press-1", "", 1, 0}, {"p2", "tcp://127.0.0.1:4001", "p2", "", 2, 0}};
}

std::string Captured(std::FILE* f)
{
    std::fflush(f);
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;)
        text += char(c);
    return text;
}

}  // namespace

TEST(FleetDisplay, StatusTexts)
{
    using P = TUnitPhase;
    struct TCase {
        TUnitStatus Status;
        const char* Text;
    } const cases[] = {
        {{P::Waiting, 0, "", TFailureKind::None, 0, ""}, "waiting"},
        {{P::Reading, 0, "", TFailureKind::None, 1, ""}, "reading 0%"},
        {{P::Reading, 3, "lst_stop_angles_frw", TFailureKind::None, 1, ""}, "reading stop angles forward 3%"},
        {{P::Reading, 45, "lst_cycle_times", TFailureKind::None, 1, ""}, "reading cycle times 45%"},
        {{P::Reading, 0, "fw_rev", TFailureKind::None, 1, ""}, "reading firmware revision 0%"},
        {{P::Reading, 10, "com_check", TFailureKind::None, 2, ""}, "reading connection check 10% (try 2)"},
        // A step the table does not know is shown as it came.
        {{P::Reading, 50, "lst_new", TFailureKind::None, 1, ""}, "reading lst_new 50%"},
        {{P::Retrying, 0, "", TFailureKind::PortBusy, 1, ""}, "try 1 failed, trying again: port-busy"},
        {{P::Retrying, 0, "", TFailureKind::Refused, 2, "Cannot open COM-Port! 127.0.0.1:4001 refused"},
         "try 2 failed, trying again: refused: Cannot open COM-Port! 127.0.0.1:4001 refused"},
        {{P::Succeeded, 100, "", TFailureKind::None, 1, ""}, "done"},
        {{P::Failed, 0, "", TFailureKind::Refused, 3, ""}, "failed: refused"},
        {{P::Failed, 0, "", TFailureKind::NoAnswer, 3, "Communication failed!"},
         "failed: no-answer: Communication failed!"},
        // A reason of several lines stays on the unit's one line.
        {{P::Failed, 0, "", TFailureKind::PortMissing, 1, "Cannot open COM-Port! COM4 is /dev/ttyUSB0.\nIt is gone."},
         "failed: port-missing: Cannot open COM-Port! COM4 is /dev/ttyUSB0. It is gone."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFleetDisplay::StatusText(c.Status), c.Text);
}

TEST(FleetDisplay, PlainLinesAsUnitsFinish)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::tmpfile(), &std::fclose);
    TFleetDisplay display(f.get(), TwoUnits(), false);
    display.Changed(0, {TUnitPhase::Reading, 50, "lst_inputs", TFailureKind::None, 1, ""});
    TReadoutOutcome ok;
    ok.Name = "press-1";
    ok.Succeeded = true;
    ok.Tries = 1;
    ok.Seconds = 9.84;
    display.Finished(ok);
    TReadoutOutcome failed;
    failed.Name = "p2";
    failed.Failure = TFailureKind::Refused;
    failed.Error = {TUnitErrorKind::CannotOpenPort, 111, "127.0.0.1:4001 refused the connection"};
    failed.Tries = 3;
    display.Finished(failed);
    display.Flush();
    EXPECT_EQ(Captured(f.get()),
              "press-1: done in 9.8 s (1 try)\n"
              "p2: failed: refused (3 tries): Cannot open COM-Port! 127.0.0.1:4001 refused the connection\n");
}

// In place: the first frame draws every line, later frames go back up over
// them and rewrite each; long lines are cut to the width so none wraps.
TEST(FleetDisplay, InPlaceLinesAreRedrawnOverThemselves)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::tmpfile(), &std::fclose);
    TFleetDisplay display(f.get(), TwoUnits(), true, 40);
    display.Flush();
    display.Changed(1, {TUnitPhase::Failed, 0, "", TFailureKind::Unreachable, 3, ""});
    const std::string text = Captured(f.get());
    EXPECT_EQ(text, "\rpress-1  COM3                  waiting\x1b[K\n"
                    "\rp2       tcp://127.0.0.1:4001  waiting\x1b[K\n"
                    "\x1b[2A"
                    "\rpress-1  COM3                  waiting\x1b[K\n"
                    "\rp2       tcp://127.0.0.1:4001  failed: \x1b[K\n");
}

// At the end, a reason that its line had to cut (or that has lines of its
// own) is written in full beneath the last frame; one that fits is not.
TEST(FleetDisplay, ReasonsCutInPlaceAreWrittenInFullAtTheEnd)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::tmpfile(), &std::fclose);
    TFleetDisplay display(f.get(), TwoUnits(), true, 80);
    display.Changed(0, {TUnitPhase::Failed, 0, "", TFailureKind::NoAnswer, 1, "Communication failed!"});
    const std::string why = "Cannot open COM-Port! 127.0.0.1:4001 refused the connection: no serial server listens";
    display.Changed(1, {TUnitPhase::Failed, 0, "", TFailureKind::Refused, 3, why});
    display.End();
    const std::string text = Captured(f.get());
    EXPECT_NE(text.find("\rpress-1  COM3                  failed: no-answer: Communication failed!\x1b[K\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("press-1: "), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\x1b[K\np2: " + why + "\n")) << text;
}
