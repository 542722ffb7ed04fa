// A record in the windows and back: showing writes exactly what the record
// reached, in the colours and formats of the windows; gathering reads every
// field as the windows show it.

#include <gtest/gtest.h>

#include "app/TForm1.h"
#include "data/TForm2.h"
#include "data/TForm3.h"
#include "data/UnitDataView.h"
#include "files/TForm5.h"
#include "support/AppFixture.h"

// Failure messages show texts, not code units.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// ShowUnitData is expected never to give this colour, so a control still aqua was not written.
constexpr TColor kStale = clAqua;

class UnitDataView : public AppFixture {
protected:
    // Every control a record may write, set to values no record gives.
    static void MakeStale()
    {
        for (TEdit* edit : Form2->findChildren<TEdit*>()) {
            edit->SetText(QStringLiteral("stale"));
            edit->SetColor(kStale);
        }
        for (TShape* lamp : Form2->findChildren<TShape*>())
            lamp->SetBrushColor(kStale);
        for (TPointSeries* s : {Form3->StopFrw, Form3->BrakeFrw, Form3->StopBkw, Form3->BrakeBkw})
            for (int i = 0; i < s->Count(); ++i)
                s->SetYValue(i, 99.0);
        // Covers the rows and columns the record has places for, using the record's own counts.
        for (int row = 0; row < AngleRowCount; ++row)
            for (int k = 0; k < AngleListCount; ++k)
                Form3->ListView1->SetSubItem(row, k, QStringLiteral("stale"));
        for (int slot = 0; slot < CycleSlotCount; ++slot)
            Form3->ListView2->SetSubItem(slot, 0, QStringLiteral("stale"));
        // The current angle on Form1 and the location and description on Form5 belong to the
        // record too, so they are made stale as well.
        Form1->CurrentAngle = QStringLiteral("stale");
        Form5->SetLocation(QStringLiteral("stale"));
        Form5->SetDescription(QStringLiteral("stale"));
    }
};

TEST_F(UnitDataView, ShowWritesWhatTheRecordReachedAndNothingElse)
{
    MakeStale();
    TUnitData data;
    // No Reached bit is set for the texts and lamps, yet they are expected to show. SetText and
    // SetLamp must therefore mark their field reached themselves.
    SetText(data, &TUnitData::edtFunction, "undefined");
    SetText(data, &TUnitData::edtState, "Init");
    SetText(data, &TUnitData::CurrentAngle, "-1,5");
    SetText(data, &TUnitData::Description, "one\r\ntwo");
    SetLamp(data, &TUnitData::shpErrSensor, true);
    SetLamp(data, &TUnitData::shpInFrwOn, true);
    SetLamp(data, &TUnitData::shpOutCommonFault, false);
    // Angles and slots need the value and its Reached bit set separately. A value without its bit
    // is expected to stay unshown, as point 6 and slot 84 are.
    data.StopFrw()[7] = -12.34;
    data.Reached.Angles[alStopFrw].set(7);
    data.BrakeBkw()[0] = 123.45;
    data.Reached.Angles[alBrakeBkw].set(0);
    data.CycleCounts[85] = -4;
    data.Reached.Slots.set(85);

    ShowUnitData(data);

    EXPECT_EQ(Form2->edtFunction->Text(), "undefined");
    EXPECT_EQ(Form2->edtFunction->Color(), clRed) << "the Function box takes the colour of its text";
    EXPECT_EQ(Form2->edtState->Text(), "Init");
    // Only the Function box takes a colour from its text; the State box keeps the stale colour.
    EXPECT_EQ(Form2->edtState->Color(), kStale);
    EXPECT_EQ(Form2->edtLockAngle->Text(), "stale");
    EXPECT_EQ(Form1->CurrentAngle, "-1,5");
    EXPECT_EQ(Form5->Description(), "one\r\ntwo");
    EXPECT_EQ(Form5->Location(), "stale");
    EXPECT_EQ(Form2->shpErrSensor->BrushColor(), clRed);
    EXPECT_EQ(Form2->shpInFrwOn->BrushColor(), clYellow);
    EXPECT_EQ(Form2->shpOutCommonFault->BrushColor(), clSilver);
    EXPECT_EQ(Form2->shpErrCommonFault->BrushColor(), kStale);
    EXPECT_DOUBLE_EQ(Form3->StopFrw->YValue(7), -12.34);
    EXPECT_EQ(Form3->ListView1->SubItem(7, alStopFrw), "-12.3");
    EXPECT_DOUBLE_EQ(Form3->BrakeBkw->YValue(0), 123.45);
    // Angles are shown with one decimal: 123.45 is expected as "123.5" and -12.34 as "-12.3".
    EXPECT_EQ(Form3->ListView1->SubItem(0, alBrakeBkw), "123.5");
    EXPECT_EQ(Form3->StopFrw->YValue(6), 99.0);
    EXPECT_EQ(Form3->ListView1->SubItem(6, alStopFrw), "stale");
    // Slots are six wide: -4 gives "    -4".
    EXPECT_EQ(Form3->ListView2->SubItem(85, 0), "    -4");
    EXPECT_EQ(Form3->ListView2->SubItem(84, 0), "stale");
}

TEST_F(UnitDataView, FunctionColourFollowsTheText)
{
    const struct {
        const char* Text;
        TColor Color;
    } cases[] = {{"Special 1/2 Turn Reverse", clYellow}, {"Standard 1 Turn Forward", clWhite}, {"typed", clWhite}};
    for (const auto& c : cases) {
        MakeStale();
        TUnitData data;
        SetText(data, &TUnitData::edtFunction, c.Text);
        ShowUnitData(data);
        EXPECT_EQ(Form2->edtFunction->Color(), c.Color) << c.Text;
    }
}

TEST_F(UnitDataView, GatherReadsTheWindowsAsTheyShow)
{
    Form2->edtLockAngle->SetText(QStringLiteral("11,4"));
    // Gathering treats any brush other than silver as lit.
    Form2->shpErrWrgRotDir->SetBrushColor(clAqua);  // any colour but silver is lit
    Form2->shpErrSensor->SetBrushColor(clSilver);
    Form3->BrakeFrw->SetYValue(49, 1.0 / 3);
    // Slot text is expected to read its leading number: "  12abc" gives 12 and "xyz" gives 0.
    Form3->ListView2->SetSubItem(3, 0, QStringLiteral("  12abc"));
    Form3->ListView2->SetSubItem(4, 0, QStringLiteral("xyz"));
    Form1->CurrentAngle = QStringLiteral("-12,5");
    Form5->SetLocation(QString::fromUtf8("S\u00fcd"));

    const TUnitData data = GatherUnitData();
    EXPECT_EQ(data.edtLockAngle, "11,4");
    // Neither the Function box nor the description is set here, so "-.-" is what the fixture
    // leaves in them.
    EXPECT_EQ(data.edtFunction, "-.-");
    EXPECT_TRUE(data.shpErrWrgRotDir);
    EXPECT_FALSE(data.shpErrSensor);
    EXPECT_DOUBLE_EQ(data.BrakeFrw()[49], 1.0 / 3);
    EXPECT_EQ(data.CycleCounts[3], 12);
    EXPECT_EQ(data.CycleCounts[4], 0);
    EXPECT_EQ(data.CurrentAngle, "-12,5");
    EXPECT_EQ(data.Location, "S\u00fcd");
    EXPECT_EQ(data.Description, "-.-");
    // Gathering marks every text, lamp and slot reached, so showing the result writes them all.
    EXPECT_TRUE(data.Reached.Texts.all() && data.Reached.Lamps.all() && data.Reached.Slots.all());

    // What was gathered shows as it was.
    ShowUnitData(data);
    // Showing again puts the lamp in its lit red rather than the aqua it was gathered from, and
    // slot 3's 12 is shown six wide.
    EXPECT_EQ(Form2->shpErrWrgRotDir->BrushColor(), clRed) << "shown again in its lit colour";
    EXPECT_EQ(Form3->ListView2->SubItem(3, 0), "    12");
    EXPECT_EQ(Form2->edtLockAngle->Text(), "11,4");
}

}  // namespace
