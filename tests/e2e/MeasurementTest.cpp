// The Measurement window against the simulated unit: what a reply shows, the
// ticks of the timer, a refusal, a hidden window, a vanished device.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "support/CommaLocaleGuard.h"
#include "e2e/UploadFixture.h"
#include "link/TForm4.h"
#include "link/TForm6.h"
#include "platform/Wait.h"

namespace {

// Fixture on the unit published as COM2, with discovery done and its record and messages cleared
// before each test; the helpers let a test set the angle reply, run ticks itself and count the
// angle commands.
class Measurement : public UnitFixture {
protected:
    // Ticks the box as the operator does, then stops the window's timer so
    // the test runs each tick itself.
    void StartByHand()
    {
        // Ticking the box starts the timer and leaves the port open until the first tick closes
        // it, as the busy-line test below relies on.
        Form6->CheckBox1->setChecked(true);
        // A failing ASSERT here returns only from this helper, so the calling test still goes on.
        ASSERT_TRUE(Form6->Timer1->isActive());
        // With the timer stopped, no tick comes from the event loop, so each test knows exactly
        // how many exchanges ran.
        Form6->Timer1->stop();
    }

    // Copies all of the unit's current data and changes only the angle reply, so every other reply
    // stays as Sample() gave it.
    void Answer(const std::string& angle)
    {
        TSimUnitData data = sim_->Data();
        data.Angle = angle;
        sim_->SetData(data);
    }

    // Counts the angle commands; each match adds the bool as 1. Tests with a running timer use
    // this with ≥, since the number of real ticks varies.
    int AngleCommands() const
    {
        int n = 0;
        for (const TReceivedCommand& c : sim_->Commands())
            n += c.Text == "angle";
        return n;
    }
};

// One angle reply: the raw text the unit sends, the label text it must give, and the value
// Form1->CurrentAngle must take.
struct AngleCase {
    const char* reply;
    const char* shown;
    const char* current;
};

// Replies are in tenths of a degree: "1234" gives 123.4, shown right-aligned before " °". An empty
// reply and "abc" give 0.0, "  +7 deg" gives 0.7, and 9999999.9 is too wide for the padding, so it
// shows with no leading space.
const AngleCase kAngleCases[] = {
    {"1234", "  123.4 °", "123.4"},   {"-5", "   -0.5 °", "-0.5"},      {"", "    0.0 °", "0.0"},
    {"0", "    0.0 °", "0.0"},        {"-3600", " -360.0 °", "-360.0"}, {"99999999", "9999999.9 °", "9999999.9"},
    {"  +7 deg", "    0.7 °", "0.7"}, {"abc", "    0.0 °", "0.0"},
};

TEST_F(Measurement, EachReplyIsShownInDegreesAndBecomesTheCurrentAngle)
{
    StartByHand();
    for (const AngleCase& c : kAngleCases) {
        SCOPED_TRACE(c.reply);
        Answer(c.reply);
        // Clearing before each tick leaves only this tick's exchange in the record, so the check
        // below expects exactly one command.
        sim_->ClearRecord();
        Form6->Timer1Timer();
        EXPECT_EQ(Form6->Label1->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(Form1->CurrentAngle, QString::fromUtf8(c.current));
        // Each tick opens the port and closes it again before returning.
        EXPECT_FALSE(Form1->CommPort->IsOpen());
        ASSERT_EQ(sim_->Commands().size(), 1u);
        EXPECT_EQ(sim_->Commands()[0].Text, "angle");
    }
    EXPECT_TRUE(script_->Messages.empty());
}

TEST_F(Measurement, FormatsHoldUnderACommaLocale)
{
    // The guard switches to a decimal-comma locale only while it lives. Active() is false when
    // that locale is missing, and the test skips.
    CommaLocaleGuard comma;
    if (!comma.Active())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps)";
    StartByHand();
    Answer("-5");
    Form6->Timer1Timer();
    EXPECT_EQ(Form6->Label1->text(), QString::fromUtf8("   -0.5 °"));
    EXPECT_EQ(Form1->CurrentAngle, QStringLiteral("-0.5"));
    // A reply with a point is still read under the comma locale: 1234.5 tenths shows as 123.5.
    Answer("1234.5");
    Form6->Timer1Timer();
    EXPECT_EQ(Form6->Label1->text(), QString::fromUtf8("  123.5 °"));
}

TEST_F(Measurement, ARefusalLeavesTheDisplayAndTheNextTickTriesAgain)
{
    StartByHand();
    Answer("1234");
    Form6->Timer1Timer();
    // On the "?" refusal, Form4's label takes the upload error text while Form4 stays hidden. The
    // label and CurrentAngle keep 123.4 from the tick before.
    Answer("?");
    Form6->Timer1Timer();
    EXPECT_EQ(Form6->Label1->text(), QString::fromUtf8("  123.4 °"));
    EXPECT_EQ(Form1->CurrentAngle, QStringLiteral("123.4"));
    EXPECT_EQ(Form4->Label2->text(), QStringLiteral("Upload Error!"));
    EXPECT_FALSE(Form4->isVisible());
    EXPECT_FALSE(Form1->CommPort->IsOpen());
    EXPECT_TRUE(script_->Messages.empty());

    Answer("-5");
    Form6->Timer1Timer();
    EXPECT_EQ(Form6->Label1->text(), QString::fromUtf8("   -0.5 °"));
    EXPECT_TRUE(Form6->CheckBox1->isChecked());
}

TEST_F(Measurement, ASilentUnitChangesNothingOnScreen)
{
    StartByHand();
    Answer("1234");
    Form6->Timer1Timer();
    // NoEcho makes the unit echo nothing. The tick then gives up without touching the label or
    // showing a message.
    TUnitFaults silent;
    silent.NoEcho = true;
    sim_->SetFaults(silent);
    Answer("-5");
    Form6->Timer1Timer();
    EXPECT_EQ(Form6->Label1->text(), QString::fromUtf8("  123.4 °"));
    EXPECT_FALSE(Form1->CommPort->IsOpen());
    EXPECT_TRUE(script_->Messages.empty());
}

TEST_F(Measurement, ATickWhileTheLineIsBusyLeavesTheLineAlone)
{
    StartByHand();
    {
        // While busy lives, the line counts as taken, so a tick must send nothing. The label keeps
        // its initial "-.-", since no tick has run yet.
        TLineBusy busy;
        Form6->Timer1Timer();
    }
    EXPECT_TRUE(sim_->Commands().empty());
    EXPECT_EQ(Form6->Label1->text(), QStringLiteral("-.-"));
    // Still open from the ticking of the box: the skipped tick did not touch it.
    EXPECT_TRUE(Form1->CommPort->IsOpen());
    // With the guard gone, a direct tick runs the full exchange and closes the port left open by
    // the ticking of the box.
    Form6->Timer1Timer();
    EXPECT_EQ(Form6->Label1->text(), QString::fromUtf8("  123.4 °"));
    EXPECT_FALSE(Form1->CommPort->IsOpen());
}

TEST_F(Measurement, ATickThatFindsTheLineBusyRunsAsSoonAsItIsFree)
{
    // Here the timer keeps running, since this test does not call StartByHand.
    Answer("1234");
    Form6->CheckBox1->setChecked(true);
    ASSERT_TRUE(Form6->Timer1->isActive());
    sim_->ClearRecord();
    {
        // A tick falls due while another exchange holds the line.
        TLineBusy busy;
        Form6->Timer1Timer();
        EXPECT_TRUE(sim_->Commands().empty());
    }
    // Only what was posted runs here, no timer: the tick left for later.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_GE(AngleCommands(), 1);
    EXPECT_EQ(Form6->Label1->text(), QString::fromUtf8("  123.4 °"));
    // What the label shows is what assistive technology reads.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Form6->Label1)->text(QAccessible::Value),
              QString::fromUtf8("  123.4 °"));

    // Once the measurement has stopped, a tick left for later does not run.
    {
        TLineBusy busy;
        Form6->Timer1Timer();
        // Unticking while the line is still busy stops the measurement before the posted tick gets
        // its turn.
        Form6->CheckBox1->setChecked(false);
    }
    sim_->ClearRecord();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    // Waiting also lets the event loop run timers, so any tick that was still due would show up in
    // the count.
    QTest::qWait(250);
    EXPECT_EQ(AngleCommands(), 0);
    EXPECT_FALSE(Form1->CommPort->IsOpen());
    EXPECT_TRUE(script_->Messages.empty());
}

TEST_F(Measurement, TheTimerMeasuresUntilUntickedAndKeepsOnWhileTheWindowIsClosed)
{
    Answer("1234");
    Form6->CheckBox1->setChecked(true);
    EXPECT_TRUE(Form6->Timer1->isActive());
    // At 700 ms at least three ticks are expected from the real timer.
    QTest::qWait(700);
    EXPECT_GE(AngleCommands(), 3);
    EXPECT_EQ(Form1->CurrentAngle, QStringLiteral("123.4"));
    // Between ticks the port is closed.
    EXPECT_FALSE(Form1->CommPort->IsOpen());

    // Closing the window only hides it. The timer keeps ticking, as the new angle reaching
    // CurrentAngle shows.
    Form6->Frame()->close();
    EXPECT_FALSE(Form6->Frame()->isVisible());
    Answer("-5");
    QTest::qWait(500);
    EXPECT_EQ(Form1->CurrentAngle, QStringLiteral("-0.5"));
    EXPECT_TRUE(Form6->CheckBox1->isChecked());
    EXPECT_TRUE(Form6->Timer1->isActive());

    // The menu action shows the window again with the box still ticked.
    Form1->acFensterMesswertExecute();
    EXPECT_TRUE(Form6->Frame()->isVisible());
    EXPECT_TRUE(Form6->CheckBox1->isChecked());

    Form6->CheckBox1->setChecked(false);
    EXPECT_FALSE(Form6->Timer1->isActive());
    EXPECT_FALSE(Form1->CommPort->IsOpen());
    // After unticking, the count must not grow over the next 400 ms.
    const int before = AngleCommands();
    QTest::qWait(400);
    EXPECT_EQ(AngleCommands(), before);
    EXPECT_TRUE(script_->Messages.empty());
}

TEST_F(Measurement, AVanishedDeviceStopsTheMeasurementWithOneMessage)
{
    const std::string link = linksDir_ + "/COM2";
    for (const char* how : {"link removed", "unit hung up"}) {
        SCOPED_TRACE(how);
        script_->Messages.clear();
        script_->Details.clear();
        Form6->CheckBox1->setChecked(true);
        QTest::qWait(300);
        ASSERT_GE(AngleCommands(), 1);
        // The device path is taken before the unit goes, because the detail text for a hang-up
        // must name it.
        const std::string device = sim_->SlavePath();
        const bool removed = std::string(how) == "link removed";
        if (removed)
            sim_->Unpublish();
        else
            sim_->HangUp();
        // Time for a tick to meet the missing device. That tick unticks the box, stops the timer
        // and shows exactly one message.
        QTest::qWait(600);
        EXPECT_FALSE(Form6->CheckBox1->isChecked());
        EXPECT_FALSE(Form6->Timer1->isActive());
        EXPECT_FALSE(Form1->CommPort->IsOpen());
        EXPECT_EQ(script_->Messages, (std::vector<QString>{QStringLiteral("Cannot open COM-Port!")}));
        // Beneath it: which port, and that its device is gone.
        ASSERT_EQ(script_->Details.size(), 1u);
        const std::string detail = script_->Details[0].toStdString();
        if (removed) {
            EXPECT_NE(detail.find("COM2 was the port link " + link + ", which has been removed"), std::string::npos)
                << detail;
        } else {
            EXPECT_NE(detail.find("COM2 is the port link " + link + ", which points to " + device), std::string::npos)
                << detail;
            EXPECT_NE(detail.find("does not exist"), std::string::npos) << detail;
        }
        // A fresh unit for the second round.
        sim_ = std::make_unique<TUnitSim>(TSimUnitData::Sample());
        sim_->PublishAs(linksDir_, "COM2");
    }
}

// No serial port at all.
class MeasurementWithoutPort : public AppFixture {};

// With no port found at start-up, ticking shows the error and its detail at once. The box stays
// ticked with the timer off, and unticking adds no second message.
TEST_F(MeasurementWithoutPort, TickingShowsTheErrorAndLeavesTheBoxTickedWithTheTimerOff)
{
    script_->Messages.clear();
    script_->Details.clear();
    Form6->CheckBox1->setChecked(true);
    EXPECT_EQ(script_->Messages, (std::vector<QString>{QStringLiteral("Cannot open COM-Port!")}));
    EXPECT_EQ(script_->Details, (std::vector<QString>{QStringLiteral(
                                    "No port is selected: no serial port was found when the program started.")}));
    EXPECT_TRUE(Form6->CheckBox1->isChecked());
    EXPECT_FALSE(Form6->Timer1->isActive());
    Form6->CheckBox1->setChecked(false);
    EXPECT_EQ(script_->Messages.size(), 1u);
    EXPECT_FALSE(Form6->Timer1->isActive());
}

}  // namespace
