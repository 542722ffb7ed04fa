// Decoding the unit's list replies into a record: line walk, number reading,
// scaling, formats, flags and codes, what is marked reached, and what stays
// when a reply is cut short.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "UnitTestSupport.h"
#include "unit/DecodeListReply.h"

namespace {

// One expected field after a decode, either written with a value or left untouched and unreached.
struct Expect {
    enum What { Text, Lamp, Angle, Slot } what;
    std::string field;  // text field or lamp; angle list name for an angle
    int index = 0;      // row of an angle list, slot of the histogram
    // Empty: the field must be neither written nor marked reached.
    std::optional<std::string> text;  // field text, angle cell or slot count cell
    // Used only for a lamp: the state it must have when written.
    bool lit = false;
    // Used only for an angle: the scaled value, compared with EXPECT_DOUBLE_EQ.
    double y = 0;
};

// Text, Angle and Slot put their cell into text and so mean "written". Lamp sets an empty string
// only to mark it written, and the Unreached forms leave text empty.
Expect Text(const char* field, const char* text) { return {Expect::Text, field, 0, text, false, 0}; }
Expect Lamp(const char* field, bool lit) { return {Expect::Lamp, field, 0, std::string(), lit, 0}; }
Expect Angle(const char* list, int row, double y, const char* cell) { return {Expect::Angle, list, row, cell, false, y}; }
Expect Slot(int slot, const char* count) { return {Expect::Slot, "", slot, count, false, 0}; }
Expect UnreachedText(const char* field) { return {Expect::Text, field, 0, std::nullopt, false, 0}; }
Expect UnreachedLamp(const char* field) { return {Expect::Lamp, field, 0, std::nullopt, false, 0}; }
Expect UnreachedAngle(const char* list, int row) { return {Expect::Angle, list, row, std::nullopt, false, 0}; }
Expect UnreachedSlot(int slot) { return {Expect::Slot, "", slot, std::nullopt, false, 0}; }

// kind selects the list that DecodeListReply decodes, and result is the value it must return.
struct Case {
    const char* name;
    // Passed to DecodeListReply as the list code.
    unsigned kind;
    std::string reply;
    bool result;
    std::vector<Expect> expects;
};

// The lines as the unit sends them: each ended by CR LF. The list is filled
// up to total lines with fill.
std::string Reply(std::vector<std::string> lines, int total = 0, const std::string& fill = "0")
{
    // Reply({"11"}, 50, "-22") gives "11" followed by 49 lines of "-22".
    while (int(lines.size()) < total)
        lines.push_back(fill);
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// DecodeListReply takes a writable NUL-terminated buffer and may change it in place. The text is
// read back up to the first NUL, so tests can see how the reply was rewritten.
bool Decode(std::string& text, unsigned kind, TUnitData& data, std::string_view separator = ".")
{
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    const bool ok = DecodeListReply(buffer.data(), kind, data, separator);
    text = buffer.data();
    return ok;
}

// Returns the position of the name in AngleLists(), or -1 when no list has that name, which the
// ASSERT_GE in Check stops on.
int AngleListIndex(const std::string& name)
{
    for (std::size_t i = 0; i < AngleLists().size(); ++i)
        if (name == AngleLists()[i].Name)
            return int(i);
    return -1;
}

// Compares with the stale record the decode started from: texts "stale", lamps lit, angle cells
// 99.0 and the stale slot counts. An unwritten field must keep these values and stay unreached.
void Check(const TUnitData& data, const Expect& e)
{
    const TUnitData stale = StaleRecord();
    SCOPED_TRACE(e.field + " " + std::to_string(e.index));
    const bool written = e.text.has_value();
    switch (e.what) {
    case Expect::Text: {
        const int i = TextFieldIndex(e.field);
        ASSERT_GE(i, 0);
        EXPECT_EQ(data.Reached.Texts.test(std::size_t(i)), written);
        EXPECT_EQ(data.*TextFields()[std::size_t(i)].Member, written ? *e.text : "stale");
        break;
    }
    case Expect::Lamp: {
        const int i = LampIndex(e.field);
        ASSERT_GE(i, 0);
        EXPECT_EQ(data.Reached.Lamps.test(std::size_t(i)), written);
        // An unwritten lamp stays lit from the stale record, so an expected unlit lamp proves the
        // decoder cleared it.
        EXPECT_EQ(data.*LampFields()[std::size_t(i)].Member, written ? e.lit : true);
        break;
    }
    case Expect::Angle: {
        const int list = AngleListIndex(e.field);
        ASSERT_GE(list, 0);
        const double y = data.Angles[std::size_t(list)][std::size_t(e.index)];
        EXPECT_EQ(data.Reached.Angles[std::size_t(list)].test(std::size_t(e.index)), written);
        EXPECT_DOUBLE_EQ(y, written ? e.y : 99.0);
        if (written) {
            // The cell text also checks how AngleCellText formats the scaled value.
            EXPECT_EQ(AngleCellText(y), *e.text);
        }
        break;
    }
    case Expect::Slot:
        EXPECT_EQ(data.Reached.Slots.test(std::size_t(e.index)), written);
        if (written) {
            EXPECT_EQ(SlotCountCellText(data.CycleCounts[std::size_t(e.index)]), *e.text);
        } else {
            // An unwritten slot is compared with the stale record, not with a fixed number.
            EXPECT_EQ(data.CycleCounts[std::size_t(e.index)], stale.CycleCounts[std::size_t(e.index)]);
        }
        break;
    }
}

const std::vector<Case>& Cases()
{
    // Control traces: the lock angle is scaled by 0.2 (57 gives "11.4", 57.5 gives "11.5") and the
    // other three angles by 0.1. State 16 is "Secure State" and lights its lamp, 13, 17 and 0 have
    // their names, and 1, 18 and -1 give an empty text. Functions 0 to 2 have names and the rest
    // read "undefined". The diagnosis cycle time 987 times 0.0001 is 0.0987, shown as "0.099".
    static const std::vector<Case> cases = {
        // Angle lists: value x 0.1, shown "%5.1f"; other lists untouched.
        {"stop angles forward",
         1,
         Reply({"-123", "250", "0", "abc", "1,234", " -5", "+7", "1e1", "0x10", "inf", "5abc", "-1234"}, 50, "5"),
         true,
         {Angle("StopFrw", 0, -123 * 0.1, "-12.3"), Angle("StopFrw", 1, 250 * 0.1, " 25.0"),
          Angle("StopFrw", 2, 0, "  0.0"), Angle("StopFrw", 3, 0, "  0.0"), Angle("StopFrw", 4, 1.234 * 0.1, "  0.1"),
          Angle("StopFrw", 5, -5 * 0.1, " -0.5"), Angle("StopFrw", 6, 7 * 0.1, "  0.7"),
          Angle("StopFrw", 7, 10 * 0.1, "  1.0"), Angle("StopFrw", 8, 0, "  0.0"), Angle("StopFrw", 9, 0, "  0.0"),
          Angle("StopFrw", 10, 5 * 0.1, "  0.5"), Angle("StopFrw", 11, -1234 * 0.1, "-123.4"),
          Angle("StopFrw", 49, 5 * 0.1, "  0.5"), UnreachedAngle("BrakeFrw", 0), UnreachedAngle("StopBkw", 49),
          UnreachedAngle("BrakeBkw", 0), UnreachedSlot(0), UnreachedText("edtFunction")}},
        {"brake angles forward",
         2,
         Reply({"11"}, 50, "-22"),
         true,
         {Angle("BrakeFrw", 0, 11 * 0.1, "  1.1"), Angle("BrakeFrw", 49, -22 * 0.1, " -2.2"),
          UnreachedAngle("StopFrw", 0)}},
        {"stop angles backward",
         3,
         Reply({"33"}, 50, "44"),
         true,
         {Angle("StopBkw", 0, 33 * 0.1, "  3.3"), Angle("StopBkw", 49, 44 * 0.1, "  4.4"),
          UnreachedAngle("BrakeBkw", 0)}},
        {"brake angles backward",
         4,
         Reply({"-450"}, 50, "450"),
         true,
         {Angle("BrakeBkw", 0, -450 * 0.1, "-45.0"), Angle("BrakeBkw", 49, 450 * 0.1, " 45.0"),
          UnreachedAngle("StopBkw", 0)}},
        {"angle list cut short",
         1,
         Reply({"10", "20", "30"}),
         false,
         {Angle("StopFrw", 0, 1, "  1.0"), Angle("StopFrw", 2, 3, "  3.0"), UnreachedAngle("StopFrw", 3),
          UnreachedAngle("StopFrw", 49)}},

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
         {Slot(0, "     1"), Slot(39, "     1"), UnreachedSlot(40), UnreachedSlot(85)}},

        // Flags: only exactly 1 (after truncation) lights a lamp.
        {"inputs",
         8,
         Reply({"1", "0", "0", "1", "1", "0"}),
         true,
         {Lamp("shpInFrwOn", true), Lamp("shpInBkwOn", false), Lamp("shpInMovSlowly", false),
          Lamp("shpInFrwThrough", true), Text("edtTurnDirection", "right"), Lamp("shpInTurnTwoTimes", false)}},
        {"inputs: flags 2, -1, 1.9, 0.9",
         8,
         Reply({"2", "-1", "1.9", "0.9", "0", "1.0"}),
         true,
         {Lamp("shpInFrwOn", false), Lamp("shpInBkwOn", false), Lamp("shpInMovSlowly", true),
          Lamp("shpInFrwThrough", false), Text("edtTurnDirection", "left"), Lamp("shpInTurnTwoTimes", true)}},
        {"turn direction 2 reads left", 8, Reply({"0", "0", "0", "0", "2", "0"}), true, {Text("edtTurnDirection", "left")}},
        {"turn direction -1 reads left",
         8,
         Reply({"0", "0", "0", "0", "-1", "0"}),
         true,
         {Text("edtTurnDirection", "left")}},
        {"a flag beyond 32 bits does not wrap round to 1",
         6,
         Reply({"4294967297", "-4294967295", "1"}, 10),
         true,
         {Lamp("shpOutFrwStart", false), Lamp("shpOutBkwStart", false), Lamp("shpOutCommonFault", true)}},
        {"errors: line 14 is read and dropped",
         7,
         Reply({}, 16, "0").replace(14 * 3, 1, "1"),
         true,
         {Lamp("shpErrWrgLockAngle", false), Lamp("shpErrBothInputsOn", false), UnreachedLamp("shpErrSecureState")}},
        {"errors: line 15 lights both-inputs-on",
         7,
         Reply({}, 15, "0") + "1\r\n",
         true,
         {Lamp("shpErrWrgLockAngle", false), Lamp("shpErrBothInputsOn", true)}},
        {"lines after the last are ignored",
         8,
         Reply({"1", "1", "1", "1", "1", "1", "0", "0"}),
         true,
         {Lamp("shpInTurnTwoTimes", true)}},
        {"a line of blanks counts and reads 0",
         8,
         Reply({"1", "   ", "1", "1", "1", "1"}),
         true,
         {Lamp("shpInBkwOn", false), Lamp("shpInTurnTwoTimes", true)}},

        // Separators: any run of CR and LF; leading runs and a missing final end are fine.
        {"mixed separators",
         6,
         "\r\n\r\n1\n\n0\r\r1\r\n\n\r0\n1\r0\n1\n0\n1\n0",
         true,
         {Lamp("shpOutFrwStart", true), Lamp("shpOutBkwStart", false), Lamp("shpOutCommonFault", true),
          Lamp("shpOutWLockAngleRes", false), Lamp("shpOutInPosition", true), Lamp("shpOutOverrunFrw", false),
          Lamp("shpOutOverrunBkw", true), Lamp("shpOutPosFrw", false), Lamp("shpOutPosBkw", true),
          Lamp("shpOutInsideLockAngle", false)}},
        {"empty reply", 6, "", false, {UnreachedLamp("shpOutFrwStart")}},
        {"only line ends", 10, "\r\n\r\n\n", false, {UnreachedText("edtCntCycles")}},

        // Control: scaled values with "%.1f", state and function codes.
        {"control with decimal comma and secure state",
         9,
         Reply({"57,5", "-123", "45", "-7", "16", "2"}),
         true,
         {Text("edtLockAngle", "11.5"), Text("edtLastStopAngle", "-12.3"), Text("edtBrakeAngleFrw", "4.5"),
          Text("edtBrakeAngleBkw", "-0.7"), Text("edtState", "Secure State"), Lamp("shpErrSecureState", true),
          Text("edtFunction", "Special 1/2 Turn Reverse")}},
        {"control: state 13, function 3",
         9,
         Reply({"57", "0", "0", "0", "13", "3"}),
         true,
         {Text("edtLockAngle", "11.4"), Text("edtLastStopAngle", "0.0"), Text("edtState", "Moving backward"),
          Lamp("shpErrSecureState", false), Text("edtFunction", "undefined")}},
        {"control: state 1, function 0",
         9,
         Reply({"0", "0", "0", "0", "1", "0"}),
         true,
         {Text("edtState", ""), Text("edtFunction", "Standard 1 Turn Reverse")}},
        {"control: state 18, function 1",
         9,
         Reply({"0", "0", "0", "0", "18", "1"}),
         true,
         {Text("edtState", ""), Text("edtFunction", "Standard 1 Turn Forward")}},
        {"control: state -1, function -1",
         9,
         Reply({"0", "0", "0", "0", "-1", "-1"}),
         true,
         {Text("edtState", ""), Text("edtFunction", "undefined")}},
        {"control: state 0, function 4",
         9,
         Reply({"0", "0", "0", "0", "0", "4"}),
         true,
         {Text("edtState", "Init"), Text("edtFunction", "undefined")}},
        {"control: state 17, function 2.9 is 2",
         9,
         Reply({"0", "0", "0", "0", "17", "2.9"}),
         true,
         {Text("edtState", "Both Inputs On"), Lamp("shpErrSecureState", false),
          Text("edtFunction", "Special 1/2 Turn Reverse")}},
        {"control: 16.9 truncates to the secure state",
         9,
         Reply({"0", "0", "0", "0", "16.9", "0"}),
         true,
         {Text("edtState", "Secure State"), Lamp("shpErrSecureState", true)}},
        {"control cut short after three lines",
         9,
         Reply({"57", "10", "20"}),
         false,
         {Text("edtLockAngle", "11.4"), Text("edtLastStopAngle", "1.0"), Text("edtBrakeAngleFrw", "2.0"),
          UnreachedText("edtBrakeAngleBkw"), UnreachedText("edtState"), UnreachedText("edtFunction"),
          UnreachedLamp("shpErrSecureState")}},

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

TEST(DecodeListReply, EdgeCaseTable)
{
    // Every case starts from the stale record and decodes with "." as separator, then checks its
    // return value and each expectation.
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        TUnitData data = StaleRecord();
        std::string text = c.reply;
        EXPECT_EQ(Decode(text, c.kind, data), c.result);
        for (const Expect& e : c.expects)
            Check(data, e);
    }
}

// Each lamp list in the order of its reply; nullptr where a position has no lamp.
struct LampList {
    // The list code of the reply.
    unsigned kind;
    // The lamps in reply order; nullptr stands for a line that feeds no lamp.
    std::vector<const char*> lamps;
};

TEST(DecodeListReply, EveryFlagPositionReachesItsOwnLamp)
{
    const std::vector<LampList> lists = {
        {6,
         {"shpOutFrwStart", "shpOutBkwStart", "shpOutCommonFault", "shpOutWLockAngleRes", "shpOutInPosition",
          "shpOutOverrunFrw", "shpOutOverrunBkw", "shpOutPosFrw", "shpOutPosBkw", "shpOutInsideLockAngle"}},
        {7,
         {"shpErrCommonFault", "shpErrSensor", "shpErrWrongDirFrw", "shpErrWrongDirBkw", "shpErrOverrunFrw",
          "shpErrOverrunBkw", "shpErrSC", "shpErrLockAngleReserve", "shpErrLockAngleEnd", "shpErrStartup",
          "shpErrWrgStartAngle", "shpErrWrgRotMode", "shpErrWrgRotDir", "shpErrWrgLockAngle", nullptr,
          "shpErrBothInputsOn"}},
        {8, {"shpInFrwOn", "shpInBkwOn", "shpInMovSlowly", "shpInFrwThrough", nullptr, "shpInTurnTwoTimes"}},
    };
    // Four patterns, one per bit of the position: two positions that were
    // swapped differ in at least one of them.
    for (const LampList& list : lists) {
        // Position p gets "1" where bit `bit` of p is set; for bit 0 this gives 0, 1, 0, 1, and so
        // on. Four bits cover the 16 positions of the errors list.
        for (int bit = 0; bit < 4; ++bit) {
            SCOPED_TRACE("kind " + std::to_string(list.kind) + " bit " + std::to_string(bit));
            TUnitData data = StaleRecord();
            std::vector<std::string> lines;
            for (std::size_t p = 0; p < list.lamps.size(); ++p)
                lines.push_back((p >> bit) & 1 ? "1" : "0");
            std::string text = Reply(lines);
            // The reply is complete, so the decode must report success.
            ASSERT_TRUE(Decode(text, list.kind, data));
            for (std::size_t p = 0; p < list.lamps.size(); ++p)
                if (list.lamps[p])
                    Check(data, Lamp(list.lamps[p], (p >> bit) & 1));
            // The secure-state lamp belongs to the state code alone.
            Check(data, UnreachedLamp("shpErrSecureState"));
        }
    }
}

TEST(DecodeListReply, KindsWithoutAListWriteNothingButStillTurnCommas)
{
    // Neither 0 nor 11 nor a value near the 32-bit limit selects a list, yet each decode returns
    // true.
    for (unsigned kind : {0u, 11u, 4000000000u}) {
        SCOPED_TRACE(kind);
        TUnitData data = StaleRecord();
        std::string text = Reply({"1,5", "1"}, 100, "1");
        EXPECT_TRUE(Decode(text, kind, data));
        // The first line "1,5" comes back as "1.5", so commas are turned into points in the buffer
        // whatever the kind.
        EXPECT_EQ(text.substr(0, 5), "1.5\r\n");
        // No reach bit is set, and the stale text, angle and slot values remain.
        EXPECT_FALSE(data.Reached.Any());
        EXPECT_EQ(data.edtCntCycles, "stale");
        EXPECT_EQ(data.StopFrw()[0], 99.0);
        EXPECT_EQ(data.CycleCounts[0], 77);
    }
}

TEST(DecodeListReply, CountersTakeTheGivenSeparatorTheFixedFormatsNever)
{
    // Runs under a decimal-comma process locale, skipped when the locale is missing.
    CCommaLocale comma;
    if (!comma.Active())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps)";
    TUnitData data = StaleRecord();
    std::string control = Reply({"57,5", "-123.4", "45", "-7", "5", "0"});
    ASSERT_TRUE(Decode(control, 9, data, ","));
    // The control values keep their point formats under the comma locale: 57.5 times 0.2 gives
    // "11.5" and -123.4 times 0.1 gives "-12.3".
    EXPECT_EQ(data.edtLockAngle, "11.5");
    EXPECT_EQ(data.edtLastStopAngle, "-12.3");
    std::string angles = Reply({"-123.4", "12,4"}, 50, "1");
    ASSERT_TRUE(Decode(angles, 1, data, ","));
    // Angle lines read "-123.4" and "12,4" alike, and their cell texts still use a point.
    EXPECT_DOUBLE_EQ(data.StopFrw()[0], -123.4 * 0.1);
    EXPECT_DOUBLE_EQ(data.StopFrw()[1], 12.4 * 0.1);
    EXPECT_EQ(AngleCellText(data.StopFrw()[0]), "-12.3");
    EXPECT_EQ(AngleCellText(data.StopFrw()[1]), "  1.2");
    std::string diagnosis = Reply({"12.5", "3", "1.5e-7", "7", "987"});
    ASSERT_TRUE(Decode(diagnosis, 10, data, ","));
    // Diagnosis counters take the given separator, "12.5" becoming "12,5" and 1.5e-7 becoming
    // "1,5E-7". The cycle time in "%.3f" stays "0.099".
    EXPECT_EQ(data.edtCntCycles, "12,5");
    EXPECT_EQ(data.edtCntOverrunBkw, "1,5E-7");
    EXPECT_EQ(data.edtTmeCycle, "0.099");
}

}  // namespace
