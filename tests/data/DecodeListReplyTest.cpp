// The decoding of the unit's list replies into the State and Statistic
// windows: line walk, number reading, scaling, formats, flags and codes, and
// what stays when a reply is cut short.

#include <gtest/gtest.h>

#include <QLocale>
#include <cstring>
#include <string>
#include <vector>

#include "common/Colors.h"
#include "support/CommaLocaleGuard.h"
#include "data/DecodeListReply.h"
#include "data/TForm2.h"
#include "data/TForm3.h"
#include "support/AppFixture.h"

// Failure messages show texts, not code units.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Every field is set to these before a case, so that a field a case must not
// reach is seen to keep its old value.
const char* const kStale = "stale";
// Every edit and lamp gets this colour before a case. No decoded value is expected to be aqua, so
// a control still aqua after decoding was not written.
constexpr TColor kStaleColor = clAqua;
// Every point of the four series gets this Y value. Angle checks expect it back on series and
// points the reply must not reach.
constexpr double kStaleY = 99.0;

// One check made after a decode. what selects both the window and the members Check reads: Text
// and Background read an edit's text or colour, Lamp reads a shape's brush, Angle reads a series
// point plus its ListView1 cell, and Slot reads a ListView2 row.
struct Expect {
    enum What { Text, Background, Lamp, Angle, Slot } what;
    std::string field;  // edit box or lamp; series for an angle
    int index = 0;      // point of a series, slot of the histogram
    QString text;       // edit text, angle cell or slot count
    TColor color{};
    double y = 0;
};

// Each helper fills only the members its kind is checked on; the rest stay default and Check never
// reads them.
Expect Text(const char* field, const char* text) { return {Expect::Text, field, 0, QString::fromUtf8(text), {}, 0}; }
Expect Background(const char* field, TColor color) { return {Expect::Background, field, 0, {}, color, 0}; }
Expect Lamp(const char* field, TColor color) { return {Expect::Lamp, field, 0, {}, color, 0}; }
Expect Angle(const char* series, int point, double y, const char* cell)
{
    // An angle line writes both the series point and a ListView1 cell, so one Angle expectation
    // carries the Y value and the cell text together.
    return {Expect::Angle, series, point, QString::fromUtf8(cell), {}, y};
}
// A slot has no field name; Check reads only its index and text.
Expect Slot(int slot, const char* count) { return {Expect::Slot, "", slot, QString::fromUtf8(count), {}, 0}; }

struct Case {
    const char* name;
    // Passed to DecodeListReply unchanged; it selects which list the reply is decoded as.
    unsigned kind;
    std::string reply;
    // The return value DecodeListReply is expected to give for this reply.
    bool result;
    std::vector<Expect> expects;
};

// The lines as the unit sends them: each ended by CR LF. The list is filled
// up to total lines with fill.
std::string Reply(std::vector<std::string> lines, int total = 0, const std::string& fill = "0")
{
    // Pads the list with fill so a case writes only the lines that matter. For example,
    // Reply({"11"}, 50, "-22") gives "11" followed by 49 lines of "-22". A total at or below the
    // list size adds nothing.
    while (int(lines.size()) < total)
        lines.push_back(fill);
    std::string text;
    // Every line, the last one included, ends with CR LF. Cases that need other separators pass a
    // raw string instead.
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// Series and its column in ListView1.
struct SeriesColumn {
    TPointSeries* series;
    int column;
};

// Maps a series name to its series and the ListView1 column that shows it: BrakeBkw 0, StopBkw 1,
// StopFrw 2, BrakeFrw 3. An unknown name records a failure and returns a null series, and Check's
// assertion then stops on it.
SeriesColumn FindSeries(const std::string& name)
{
    if (name == "StopFrw")
        return {Form3->StopFrw, 2};
    if (name == "BrakeFrw")
        return {Form3->BrakeFrw, 3};
    if (name == "StopBkw")
        return {Form3->StopBkw, 1};
    if (name == "BrakeBkw")
        return {Form3->BrakeBkw, 0};
    ADD_FAILURE() << "no series " << name;
    return {nullptr, 0};
}

class DecodeListReplyTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // Each test starts with the C locale as Qt's default, so results that depend on the
        // default locale do not follow the machine. The comma-locale test sets its own.
        QLocale::setDefault(QLocale::c());
    }

    void MakeStale()
    {
        // Every edit and lamp on Form2 is set, not only those a case names, so the
        // kinds-without-a-list test can scan all of them.
        for (TEdit* edit : Form2->findChildren<TEdit*>()) {
            edit->SetText(QString::fromLatin1(kStale));
            edit->SetColor(kStaleColor);
        }
        for (TShape* lamp : Form2->findChildren<TShape*>())
            lamp->SetBrushColor(kStaleColor);
        for (TPointSeries* s : {Form3->StopFrw, Form3->BrakeFrw, Form3->StopBkw, Form3->BrakeBkw})
            for (int i = 0; i < s->Count(); ++i)
                s->SetYValue(i, kStaleY);
        // All four columns of each ListView1 row and column 0 of each ListView2 row get the stale
        // text. Row counts are taken from the views themselves.
        for (int row = 0; row < Form3->ListView1->RowCount(); ++row)
            for (int k = 0; k < 4; ++k)
                Form3->ListView1->SetSubItem(row, k, QString::fromLatin1(kStale));
        for (int row = 0; row < Form3->ListView2->RowCount(); ++row)
            Form3->ListView2->SetSubItem(row, 0, QString::fromLatin1(kStale));
    }

    // DecodeListReply takes a char pointer and may change the text in place (a comma comes back as
    // a point). So the text is copied into a NUL-ended buffer, and the result is copied back for
    // the test to inspect. The copy back stops at the first NUL.
    static bool Decode(std::string& text, unsigned kind)
    {
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        const bool ok = DecodeListReply(buffer.data(), kind);
        text = buffer.data();
        return ok;
    }

    static void Check(const Expect& e)
    {
        // Names the field and index, so one failing check among many in a case can be told apart.
        SCOPED_TRACE(e.field + " " + std::to_string(e.index));
        switch (e.what) {
        case Expect::Text: {
            auto* edit = Form2->findChild<TEdit*>(QString::fromStdString(e.field));
            // An ASSERT in this void helper returns only from Check; the case loop goes on to the
            // next expectation.
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->Text(), e.text);
            break;
        }
        case Expect::Background: {
            auto* edit = Form2->findChild<TEdit*>(QString::fromStdString(e.field));
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->Color(), e.color);
            break;
        }
        case Expect::Lamp: {
            auto* lamp = Form2->findChild<TShape*>(QString::fromStdString(e.field));
            ASSERT_NE(lamp, nullptr);
            EXPECT_EQ(lamp->BrushColor(), e.color);
            break;
        }
        case Expect::Angle: {
            const SeriesColumn sc = FindSeries(e.field);
            ASSERT_NE(sc.series, nullptr);
            EXPECT_DOUBLE_EQ(sc.series->YValue(e.index), e.y);
            // Each point's X is expected to be its index, so point 7 sits at x 7.
            EXPECT_EQ(sc.series->XValue(e.index), e.index);
            EXPECT_EQ(Form3->ListView1->SubItem(e.index, sc.column), e.text);
            break;
        }
        case Expect::Slot: EXPECT_EQ(Form3->ListView2->SubItem(e.index, 0), e.text); break;
        }
    }
};

const std::vector<Case>& Cases()
{
    // Worked readings: "1,234" reads 1.234, times 0.1 is 0.1234, shown "  0.1"; "5abc" reads 5;
    // "abc", "0x10" and "inf" read 0; "1e1" reads 10. Cycle slots: "2.9" gives 2, "-1.5" gives -1,
    // "3e10" gives 2147483647, and "%6d" pads without cutting, so "1234567" stays whole. The
    // control texts imply a lock-angle factor of 0.2: 57 gives 11.4 and 57.5 gives 11.5. The
    // diagnosis cycle time "987" times 0.0001 is 0.0987, shown "0.099".
    static const std::vector<Case> cases = {
        // Angle lists: value x 0.1, "%5.1f" in the list's column; other lists untouched.
        {"stop angles forward",
         1,
         Reply({"-123", "250", "0", "abc", "1,234", " -5", "+7", "1e1", "0x10", "inf", "5abc", "-1234"}, 50, "5"),
         true,
         {Angle("StopFrw", 0, -123 * 0.1, "-12.3"), Angle("StopFrw", 1, 250 * 0.1, " 25.0"),
          Angle("StopFrw", 2, 0, "  0.0"), Angle("StopFrw", 3, 0, "  0.0"), Angle("StopFrw", 4, 1.234 * 0.1, "  0.1"),
          Angle("StopFrw", 5, -5 * 0.1, " -0.5"), Angle("StopFrw", 6, 7 * 0.1, "  0.7"),
          Angle("StopFrw", 7, 10 * 0.1, "  1.0"), Angle("StopFrw", 8, 0, "  0.0"), Angle("StopFrw", 9, 0, "  0.0"),
          Angle("StopFrw", 10, 5 * 0.1, "  0.5"), Angle("StopFrw", 11, -1234 * 0.1, "-123.4"),
          Angle("StopFrw", 49, 5 * 0.1, "  0.5"), Angle("BrakeFrw", 0, kStaleY, kStale),
          Angle("StopBkw", 49, kStaleY, kStale), Angle("BrakeBkw", 0, kStaleY, kStale)}},
        {"brake angles forward",
         2,
         Reply({"11"}, 50, "-22"),
         true,
         {Angle("BrakeFrw", 0, 11 * 0.1, "  1.1"), Angle("BrakeFrw", 49, -22 * 0.1, " -2.2"),
          Angle("StopFrw", 0, kStaleY, kStale)}},
        {"stop angles backward",
         3,
         Reply({"33"}, 50, "44"),
         true,
         {Angle("StopBkw", 0, 33 * 0.1, "  3.3"), Angle("StopBkw", 49, 44 * 0.1, "  4.4"),
          Angle("BrakeBkw", 0, kStaleY, kStale)}},
        {"brake angles backward",
         4,
         Reply({"-450"}, 50, "450"),
         true,
         {Angle("BrakeBkw", 0, -450 * 0.1, "-45.0"), Angle("BrakeBkw", 49, 450 * 0.1, " 45.0"),
          Angle("StopBkw", 0, kStaleY, kStale)}},
        {"angle list cut short",
         1,
         Reply({"10", "20", "30"}),
         false,
         {Angle("StopFrw", 0, 1, "  1.0"), Angle("StopFrw", 2, 3, "  3.0"), Angle("StopFrw", 3, kStaleY, kStale),
          Angle("StopFrw", 49, kStaleY, kStale)}},

        // Cycle-time histogram: truncated toward zero, clamped to 32 bits, "%6d".
        {"cycle times",
         5,
         Reply({"2.9", "-1.5", "3e10", "-3e10", "123456", "1234567"}, 86, "7"),
         true,
         {Slot(0, "     2"), Slot(1, "    -1"), Slot(2, "2147483647"), Slot(3, "-2147483648"), Slot(4, "123456"),
          Slot(5, "1234567"), Slot(85, "     7")}},
        {"cycle times: only 40 lines",
         5,
         Reply({}, 40, "1"),
         false,
         {Slot(0, "     1"), Slot(39, "     1"), Slot(40, kStale), Slot(85, kStale)}},

        // Flags: only exactly 1 (after truncation) lights a lamp.
        {"inputs",
         8,
         Reply({"1", "0", "0", "1", "1", "0"}),
         true,
         {Lamp("shpInFrwOn", clYellow), Lamp("shpInBkwOn", clSilver), Lamp("shpInMovSlowly", clSilver),
          Lamp("shpInFrwThrough", clYellow), Text("edtTurnDirection", "right"), Lamp("shpInTurnTwoTimes", clSilver)}},
        {"inputs: flags 2, -1, 1.9, 0.9",
         8,
         Reply({"2", "-1", "1.9", "0.9", "0", "1.0"}),
         true,
         {Lamp("shpInFrwOn", clSilver), Lamp("shpInBkwOn", clSilver), Lamp("shpInMovSlowly", clYellow),
          Lamp("shpInFrwThrough", clSilver), Text("edtTurnDirection", "left"), Lamp("shpInTurnTwoTimes", clYellow)}},
        {"turn direction 2 reads left",
         8,
         Reply({"0", "0", "0", "0", "2", "0"}),
         true,
         {Text("edtTurnDirection", "left")}},
        {"turn direction -1 reads left",
         8,
         Reply({"0", "0", "0", "0", "-1", "0"}),
         true,
         {Text("edtTurnDirection", "left")}},
        {"a flag beyond 32 bits does not wrap round to 1",
         6,
         Reply({"4294967297", "-4294967295", "1"}, 10),
         true,
         {Lamp("shpOutFrwStart", clSilver), Lamp("shpOutBkwStart", clSilver), Lamp("shpOutCommonFault", clRed)}},
        {"errors: line 14 is read and dropped",
         7,
         Reply({}, 16, "0").replace(14 * 3, 1, "1"),
         true,
         {Lamp("shpErrWrgLockAngle", clSilver), Lamp("shpErrBothInputsOn", clSilver),
          Lamp("shpErrSecureState", kStaleColor)}},
        {"errors: line 15 lights both-inputs-on",
         7,
         Reply({}, 15, "0") + "1\r\n",
         true,
         {Lamp("shpErrWrgLockAngle", clSilver), Lamp("shpErrBothInputsOn", clRed)}},
        {"lines after the last are ignored",
         8,
         Reply({"1", "1", "1", "1", "1", "1", "0", "0"}),
         true,
         {Lamp("shpInTurnTwoTimes", clYellow)}},
        {"a line of blanks counts and reads 0",
         8,
         Reply({"1", "   ", "1", "1", "1", "1"}),
         true,
         {Lamp("shpInBkwOn", clSilver), Lamp("shpInTurnTwoTimes", clYellow)}},

        // Separators: any run of CR and LF; leading runs and a missing final end are fine.
        {"mixed separators",
         6,
         "\r\n\r\n1\n\n0\r\r1\r\n\n\r0\n1\r0\n1\n0\n1\n0",
         true,
         {Lamp("shpOutFrwStart", clYellow), Lamp("shpOutBkwStart", clSilver), Lamp("shpOutCommonFault", clRed),
          Lamp("shpOutWLockAngleRes", clSilver), Lamp("shpOutInPosition", clYellow), Lamp("shpOutOverrunFrw", clSilver),
          Lamp("shpOutOverrunBkw", clRed), Lamp("shpOutPosFrw", clSilver), Lamp("shpOutPosBkw", clYellow),
          Lamp("shpOutInsideLockAngle", clSilver)}},
        {"empty reply", 6, "", false, {Lamp("shpOutFrwStart", kStaleColor)}},
        {"only line ends", 10, "\r\n\r\n\n", false, {Text("edtCntCycles", kStale)}},

        // Control: scaled values with "%.1f", state and function codes.
        {"control with decimal comma and secure state",
         9,
         Reply({"57,5", "-123", "45", "-7", "16", "2"}),
         true,
         {Text("edtLockAngle", "11.5"), Text("edtLastStopAngle", "-12.3"), Text("edtBrakeAngleFrw", "4.5"),
          Text("edtBrakeAngleBkw", "-0.7"), Text("edtState", "Secure State"), Lamp("shpErrSecureState", clRed),
          Text("edtFunction", "Special 1/2 Turn Reverse"), Background("edtFunction", clYellow)}},
        {"control: state 13, function 3",
         9,
         Reply({"57", "0", "0", "0", "13", "3"}),
         true,
         {Text("edtLockAngle", "11.4"), Text("edtLastStopAngle", "0.0"), Text("edtState", "Moving backward"),
          Lamp("shpErrSecureState", clSilver), Text("edtFunction", "undefined"), Background("edtFunction", clRed)}},
        {"control: state 1, function 0",
         9,
         Reply({"0", "0", "0", "0", "1", "0"}),
         true,
         {Text("edtState", ""), Text("edtFunction", "Standard 1 Turn Reverse"), Background("edtFunction", clWhite)}},
        {"control: state 18, function 1",
         9,
         Reply({"0", "0", "0", "0", "18", "1"}),
         true,
         {Text("edtState", ""), Text("edtFunction", "Standard 1 Turn Forward"), Background("edtFunction", clWhite)}},
        {"control: state -1, function -1",
         9,
         Reply({"0", "0", "0", "0", "-1", "-1"}),
         true,
         {Text("edtState", ""), Text("edtFunction", "undefined"), Background("edtFunction", clRed)}},
        {"control: state 0, function 4",
         9,
         Reply({"0", "0", "0", "0", "0", "4"}),
         true,
         {Text("edtState", "Init"), Text("edtFunction", "undefined")}},
        {"control: state 17, function 2.9 is 2",
         9,
         Reply({"0", "0", "0", "0", "17", "2.9"}),
         true,
         {Text("edtState", "Both Inputs On"), Lamp("shpErrSecureState", clSilver),
          Text("edtFunction", "Special 1/2 Turn Reverse")}},
        {"control: 16.9 truncates to the secure state",
         9,
         Reply({"0", "0", "0", "0", "16.9", "0"}),
         true,
         {Text("edtState", "Secure State"), Lamp("shpErrSecureState", clRed)}},
        {"control cut short after three lines",
         9,
         Reply({"57", "10", "20"}),
         false,
         {Text("edtLockAngle", "11.4"), Text("edtLastStopAngle", "1.0"), Text("edtBrakeAngleFrw", "2.0"),
          Text("edtBrakeAngleBkw", kStale), Text("edtState", kStale), Text("edtFunction", kStale),
          Lamp("shpErrSecureState", kStaleColor)}},

        // Diagnosis: counters as general number text (fraction kept), cycle time x 0.0001 "%.3f".
        {"diagnosis",
         10,
         Reply({"12.5", "3", "0", "1,234", "123"}),
         true,
         {Text("edtCntCycles", "12.5"), Text("edtCntOverrunFrw", "3"), Text("edtCntOverrunBkw", "0"),
          Text("edtCntAborted", "1.234"), Text("edtTmeCycle", "0.012")}},
        {"diagnosis: large and odd values",
         10,
         Reply({"12345", "-2", "1e20", "abc", "987"}),
         true,
         {Text("edtCntCycles", "12345"), Text("edtCntOverrunFrw", "-2"), Text("edtCntOverrunBkw", "1E20"),
          Text("edtCntAborted", "0"), Text("edtTmeCycle", "0.099")}},
    };
    return cases;
}

// Every case starts from MakeStale, so a value left by an earlier case cannot pass as freshly
// written. The reply is copied because Decode rewrites its argument.
TEST_F(DecodeListReplyTest, EdgeCaseTable)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        MakeStale();
        std::string text = c.reply;
        EXPECT_EQ(Decode(text, c.kind), c.result);
        for (const Expect& e : c.expects)
            Check(e);
    }
}

// Each lamp list in the order of its reply; nullptr where a position has no lamp.
struct LampList {
    // Passed to DecodeListReply; 6, 7 and 8 are the output, error and input lamp lists.
    unsigned kind;
    // Lamp names in reply order. A nullptr position still gets a line but is not checked; in kind
    // 8, position 4 is the turn-direction text.
    std::vector<const char*> lamps;
    // The colour each position is expected to show when its line is 1; an unlit lamp is expected
    // silver.
    std::vector<TColor> lit;
};

TEST_F(DecodeListReplyTest, EveryFlagPositionReachesItsOwnLamp)
{
    const std::vector<LampList> lists = {
        {6,
         {"shpOutFrwStart", "shpOutBkwStart", "shpOutCommonFault", "shpOutWLockAngleRes", "shpOutInPosition",
          "shpOutOverrunFrw", "shpOutOverrunBkw", "shpOutPosFrw", "shpOutPosBkw", "shpOutInsideLockAngle"},
         {clYellow, clYellow, clRed, clRed, clYellow, clRed, clRed, clYellow, clYellow, clYellow}},
        {7,
         {"shpErrCommonFault", "shpErrSensor", "shpErrWrongDirFrw", "shpErrWrongDirBkw", "shpErrOverrunFrw",
          "shpErrOverrunBkw", "shpErrSC", "shpErrLockAngleReserve", "shpErrLockAngleEnd", "shpErrStartup",
          "shpErrWrgStartAngle", "shpErrWrgRotMode", "shpErrWrgRotDir", "shpErrWrgLockAngle", nullptr,
          "shpErrBothInputsOn"},
         std::vector<TColor>(16, clRed)},
        {8,
         {"shpInFrwOn", "shpInBkwOn", "shpInMovSlowly", "shpInFrwThrough", nullptr, "shpInTurnTwoTimes"},
         std::vector<TColor>(6, clYellow)},
    };
    // Four patterns, one per bit of the position: two positions that were
    // swapped differ in at least one of them.
    for (const LampList& list : lists) {
        // Four bits cover positions 0 to 15, enough for the 16 lines of kind 7. For example,
        // position 5 (0101) gets "1" for bits 0 and 2, and position 6 (0110) gets it for bits 1
        // and 2. Had their lamps been swapped, bit 0 would show the difference.
        for (int bit = 0; bit < 4; ++bit) {
            SCOPED_TRACE("kind " + std::to_string(list.kind) + " bit " + std::to_string(bit));
            MakeStale();
            std::vector<std::string> lines;
            for (std::size_t p = 0; p < list.lamps.size(); ++p)
                lines.push_back((p >> bit) & 1 ? "1" : "0");
            std::string text = Reply(lines);
            ASSERT_TRUE(Decode(text, list.kind));
            for (std::size_t p = 0; p < list.lamps.size(); ++p) {
                if (!list.lamps[p])
                    continue;
                SCOPED_TRACE(list.lamps[p]);
                auto* lamp = Form2->findChild<TShape*>(QString::fromLatin1(list.lamps[p]));
                ASSERT_NE(lamp, nullptr);
                EXPECT_EQ(lamp->BrushColor(), (p >> bit) & 1 ? list.lit[p] : clSilver);
            }
            // The secure-state lamp belongs to the state code alone.
            EXPECT_EQ(Form2->shpErrSecureState->BrushColor(), kStaleColor);
        }
    }
}

TEST_F(DecodeListReplyTest, KindsWithoutAListWriteNothingButStillTurnCommas)
{
    // Kind 0, kind 11 and a large unsigned value select no list. Decoding is still expected to
    // return true and to write no field.
    for (unsigned kind : {0u, 11u, 4000000000u}) {
        SCOPED_TRACE(kind);
        MakeStale();
        std::string text = Reply({"1,5", "1"}, 100, "1");
        EXPECT_TRUE(Decode(text, kind));
        // Only the first five characters are checked: the first line "1,5" is expected to come
        // back as "1.5" followed by CR LF.
        EXPECT_EQ(text.substr(0, 5), "1.5\r\n");
        for (TEdit* edit : Form2->findChildren<TEdit*>())
            EXPECT_EQ(edit->Text(), QString::fromLatin1(kStale)) << edit->objectName().toStdString();
        for (TShape* lamp : Form2->findChildren<TShape*>())
            EXPECT_EQ(lamp->BrushColor(), kStaleColor) << lamp->objectName().toStdString();
        // Compared exactly, since an untouched point must still hold the very value MakeStale
        // wrote.
        EXPECT_EQ(Form3->StopFrw->YValue(0), kStaleY);
        EXPECT_EQ(Form3->ListView2->SubItem(0, 0), QString::fromLatin1(kStale));
    }
}

TEST_F(DecodeListReplyTest, AViewThatRefusesAWriteEndsTheDecodingWithFalse)
{
    MakeStale();
    // A histogram one row short: the last slot cannot be written.
    delete Form3->ListView2->takeTopLevelItem(85);
    std::string text = Reply({}, 86, "3");
    EXPECT_FALSE(Decode(text, 5));
    EXPECT_EQ(Form3->ListView2->SubItem(84, 0), QStringLiteral("     3"));
}

TEST_F(DecodeListReplyTest, FormatsAndReadingHoldUnderACommaLocale)
{
    CommaLocaleGuard comma;
    // When the guard reports it could not switch locale, the test ends as skipped rather than
    // failed.
    if (!comma.Active())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps)";
    MakeStale();
    // A comma and a point are both read under this locale: 57.5 gives "11.5", and -123.4 times 0.1
    // is -12.34, shown "-12.3" with a point.
    std::string control = Reply({"57,5", "-123.4", "45", "-7", "5", "0"});
    ASSERT_TRUE(Decode(control, 9));
    EXPECT_EQ(Form2->edtLockAngle->Text(), QStringLiteral("11.5"));
    EXPECT_EQ(Form2->edtLastStopAngle->Text(), QStringLiteral("-12.3"));
    std::string angles = Reply({"-123.4", "12,4"}, 50, "1");
    ASSERT_TRUE(Decode(angles, 1));
    EXPECT_DOUBLE_EQ(Form3->StopFrw->YValue(0), -123.4 * 0.1);
    EXPECT_DOUBLE_EQ(Form3->StopFrw->YValue(1), 12.4 * 0.1);
    EXPECT_EQ(Form3->ListView1->SubItem(0, 2), QStringLiteral("-12.3"));
    // "12,4" reads 12.4, times 0.1 is 1.24, shown "  1.2" in the five-wide format.
    EXPECT_EQ(Form3->ListView1->SubItem(1, 2), QStringLiteral("  1.2"));
    std::string diagnosis = Reply({"12.5", "3", "0", "7", "987"});
    ASSERT_TRUE(Decode(diagnosis, 10));
    // Counters follow the user's decimal separator; the fixed formats never do.
    EXPECT_EQ(Form2->edtCntCycles->Text(), QStringLiteral("12,5"));
    EXPECT_EQ(Form2->edtTmeCycle->Text(), QStringLiteral("0.099"));
}

}  // namespace
