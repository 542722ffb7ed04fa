// What the report prints of the windows: the record gathered as the print
// starts, lamps lit in any colour but silver, the user's date and time. The
// layout itself is the core's (tests/unit).

#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <string>

#include "ReportFixture.h"
#include "app/TForm1.h"
#include "data/TForm2.h"
#include "data/TForm3.h"
#include "files/TForm5.h"
#include "support/CommaLocaleGuard.h"

namespace {

// The value printed beside a label of page 1.
QString ValueBeside(const TRecordingCanvas& canvas, const QString& label)
{
    // Labels at 500 have their values at 2000 and labels at 2500 at 4000, so the value always
    // stands 1500 to the right on the same row.
    const TCanvasCall at = canvas.Find(1, label);
    return canvas.At(1, at.X + 1500, at.Y);
}

}  // namespace

class ReportValues : public ReportFixture {};

TEST_F(ReportValues, LampPrintsYesForEveryColourButSilver)
{
    struct TCase {
        // A pointer to a TForm2 member lets one table select each lamp shape of the fixture's
        // form.
        TShape* TForm2::*Lamp;
        const char* Label;
    };
    const TCase lamps[] = {
        {&TForm2::shpErrCommonFault, "Error Common Fault:"},
        {&TForm2::shpErrSecureState, "Secure State:"},
        {&TForm2::shpErrSensor, "Sensor Defect:"},
        {&TForm2::shpErrOverrunFrw, "Error Overrun forward:"},
        {&TForm2::shpErrOverrunBkw, "Error Overrun backward:"},
        {&TForm2::shpErrWrongDirFrw, "wrong Direction forward:"},
        {&TForm2::shpErrWrongDirBkw, "wrong Direction backward:"},
        {&TForm2::shpErrSC, "Short Circuit at Output:"},
        {&TForm2::shpErrLockAngleReserve, "Error Lock Angle Reserve:"},
        {&TForm2::shpErrLockAngleEnd, "End of Lock Angle Reserve:"},
        {&TForm2::shpErrStartup, "Start Up:"},
        {&TForm2::shpErrWrgStartAngle, "Changed Sensor Position:"},
        {&TForm2::shpErrWrgRotMode, "Changed Rotary Mode:"},
        {&TForm2::shpErrWrgRotDir, "Changed Rotary Direction:"},
        {&TForm2::shpErrWrgLockAngle, "Changed Lock Angle:"},
        {&TForm2::shpErrBothInputsOn, "Both Inputs On:"},
        {&TForm2::shpInFrwOn, "Forward On:"},
        {&TForm2::shpInBkwOn, "Backward On:"},
        {&TForm2::shpInMovSlowly, "Moving Slowly:"},
        {&TForm2::shpInFrwThrough, "Forward Through:"},
        {&TForm2::shpInTurnTwoTimes, "Turn 2x Times:"},
        {&TForm2::shpOutFrwStart, "Forward Start:"},
        {&TForm2::shpOutBkwStart, "Backward Start:"},
        {&TForm2::shpOutCommonFault, "Output Common Fault:"},
        {&TForm2::shpOutWLockAngleRes, "Output Warning Lock Angle Reserve:"},
        {&TForm2::shpOutInPosition, "In Position:"},
        {&TForm2::shpOutOverrunFrw, "Output Overrun forward:"},
        {&TForm2::shpOutOverrunBkw, "Output Overrun backward:"},
        {&TForm2::shpOutPosFrw, "In Position forward:"},
        {&TForm2::shpOutPosBkw, "In Position backward:"},
        {&TForm2::shpOutInsideLockAngle, "Target inside Lock Angle:"},
    };
    // Red and yellow as the writers light them, and colours no writer uses.
    const TColor lit[] = {clRed, clYellow, clAqua, TColor::Rgb(192, 192, 193), TColor::Rgb(0, 0, 0), clWindow};
    // n picks the colours in turn: the 31 lamps use the 6 colours cyclically, so every colour is
    // tried on several lamps.
    int n = 0;
    for (const TCase& c : lamps) {
        SCOPED_TRACE(c.Label);
        // Dereferences the member pointer on the fixture's TForm2 instance.
        TShape* lamp = Form2->*c.Lamp;
        lamp->SetBrushColor(lit[n++ % std::size(lit)]);
        TRecordingCanvas canvas;
        ASSERT_TRUE(Print(canvas));
        EXPECT_EQ(ValueBeside(canvas, c.Label), "yes");
        int yes = 0;
        for (const TCanvasCall& call : canvas.Texts(1))
            yes += call.Text == "yes";
        EXPECT_EQ(yes, 1) << "only the lit lamp prints yes";
        // The lamp goes back to silver, so the next case again has exactly one lit lamp.
        lamp->SetBrushColor(clSilver);
    }
}

TEST_F(ReportValues, ValuesAreThoseOfTheMomentThePrintStarts)
{
    // The windows as the print starts; a change while the pages are drawn
    // is not printed (the layout is made from the record gathered at the start).
    Form2->edtLockAngle->SetText(QStringLiteral("12,5"));
    // Index 10 of the forward stop angles becomes page 2 row 10 in the "Stop Angle forward"
    // column, at 1300 + 900.
    Form3->StopFrw->SetYValue(10, 1.0 / 3);
    // Item 85 is the last cycle-time slot, whose count prints at 3500, 4990 on page 3 without its
    // leading blanks.
    Form3->ListView2->SetSubItem(85, 0, QStringLiteral("   -12"));
    Form5->SetLocation(QStringLiteral("Hall 1"));
    int minutes = 0;
    // Each call of the clock returns a time one minute later than the previous call, so the order
    // in which headers read the time shows in their texts.
    auto clock = [&minutes] { return Moment().addSecs(60 * minutes++); };
    TRecordingCanvas canvas;
    // OnText runs as texts are drawn; the location changes as soon as page 1 reaches "Firmware
    // Revision:", after the header is drawn but before pages 2 and 3.
    canvas.OnText = [](const TCanvasCall& call) {
        if (call.Page == 1 && call.Text == "Firmware Revision:")
            Form5->SetLocation(QStringLiteral("Hall 9"));
    };
    ASSERT_TRUE(PrintReport(canvas, clock));
    EXPECT_EQ(ValueBeside(canvas, "Lock Angle [degree]:"), "12.5");
    EXPECT_EQ(Form2->edtLockAngle->Text(), "12,5") << "the field itself keeps its comma";
    // One third prints with 15 significant digits.
    EXPECT_EQ(canvas.At(2, 2650, 1300 + 90 * 10), "0.333333333333333");
    EXPECT_EQ(canvas.At(3, 3500, 4990), "-12");
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(canvas.At(page, 500, 220), "Hall 1");
    // Each header takes the time anew.
    EXPECT_EQ(canvas.At(1, 2000, 770), "3/5/24 / 2:07:09 PM");
    EXPECT_EQ(canvas.At(2, 2000, 770), "3/5/24 / 2:08:09 PM");
    EXPECT_EQ(canvas.At(3, 2000, 770), "3/5/24 / 2:09:09 PM");
}

TEST_F(ReportValues, AnglesPrintWithAPointUnderACommaLocale)
{
    Form3->StopFrw->SetYValue(0, -3.5);
    // The guard keeps a comma-decimal C locale in place for the rest of the test, including the
    // print.
    CommaLocaleGuard german;
    TRecordingCanvas canvas;
    ASSERT_TRUE(Print(canvas));
    EXPECT_EQ(canvas.At(2, 2650, 1300), "-3.5");
}

TEST_F(ReportValues, DateAndTimeFollowTheUserLocaleWithoutZone)
{
    struct TCase {
        QLocale Locale;
        const char* Text;
    };
    const TCase cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "3/5/24 / 2:07:09 PM"},
        {QLocale(QLocale::German, QLocale::Germany), "05.03.24 / 14:07:09"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "05/03/2024 / 14:07:09"},
        {QLocale(QLocale::Chinese, QLocale::China), "2024/3/5 / 14:07:09"},
    };
    for (const TCase& c : cases) {
        // ReportDateTimeText formats with the default QLocale, so each case sets it first; date
        // and time are joined by " / " with no zone.
        QLocale::setDefault(c.Locale);
        EXPECT_EQ(ReportDateTimeText(Moment()), c.Text) << c.Locale.name().toStdString();
    }
}
