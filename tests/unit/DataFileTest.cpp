// The data file as a pure function of a record, and reading one into a
// record: the exact bytes, the reading rules for hand-edited files, and that
// a file with a read error changes nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "DataFileMutation.h"
#include "UnitTestSupport.h"
#include "unit/DataFile.h"
#include "unit/FileText.h"

namespace {

// The fixtures carry this text on line 8.
constexpr const char* kDateTime = "DATE/TIME";

// Splits composed bytes at each CR LF and returns the lines without their ends, so "a\r\nb\r\n"
// gives {"a", "b"}. A last stretch with no CR LF fails the test and is dropped, so every caller
// also checks that the file ends on CR LF.
std::vector<std::string> CrLfLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "the last line has no CR LF";
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Puts a CR before every LF, so "a\nb" becomes "a\r\nb". A text that already holds CR LF would get
// CR CR LF, which is why the reading cases are written with LF alone.
std::string Crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Reads into a default record, so only what the file carries differs from the defaults. An
// exception from ReadDataFile passes straight to the test.
TUnitData Read(const std::string& bytes)
{
    TUnitData data;
    ReadDataFile(bytes, data);
    return data;
}

}  // namespace

// Each case composes a record and compares it with its fixture byte for byte. The known record
// gives the same fixture with "." and with ",", and a default record gives the fixture of a fresh
// start.
TEST(DataFileCompose, RecordsGiveTheFixturesByteForByte)
{
    const struct {
        const char* Name;
        TUnitData Data;
        const char* Separator;
        const char* Fixture;
    } cases[] = {
        {"known", KnownRecord(), ".", "known.csv"},
        {"known, comma separator", KnownRecord(), ",", "known.csv"},
        {"a fresh record is what a fresh start shows", TUnitData(), ".", "initial.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = ComposeDataFile(c.Data, kDateTime, c.Separator);
        // 197 lines is the fixed layout of the file; a wrong count shows here even when the byte
        // diff is hard to read.
        EXPECT_EQ(CrLfLines(file).size(), 197u);
        EXPECT_EQ(file, FixtureBytes(c.Fixture));
    }
}

TEST(DataFileCompose, TheProcessLocaleChangesNothing)
{
    // CCommaLocale switches the process to a locale with a decimal comma; if it did not take, the
    // test is skipped rather than passed.
    CCommaLocale comma;
    if (!comma.Active())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps)";
    // The bytes must still match the point fixture, so number formatting does not follow the
    // process locale.
    EXPECT_EQ(ComposeDataFile(KnownRecord(), kDateTime, ","), FixtureBytes("known.csv"));
}

TEST(DataFileCompose, TextsAreWindows1252AndLineBreaksStayInTheirLine)
{
    // Every text field below carries a character or line break that the file must rewrite; the
    // date text passed to ComposeDataFile goes through the same Windows-1252 step as the fields.
    TUnitData data;
    data.Location = "caf\u00e9 \u2192 \U0001F600 end";
    data.Description = "one\r\ntwo\r\n";
    // A line break inside a field would otherwise split its file line.
    data.edtFirmwareRev = "V1\r\n2";
    data.edtState = "a\nb";
    data.CurrentAngle = "1,5\n";
    data.shpErrSC = true;
    data.StopFrw()[3] = 1.5e-7;

    const auto lines = CrLfLines(ComposeDataFile(data, "12.06.2024/\u00e9", ","));
    ASSERT_EQ(lines.size(), 197u);
    EXPECT_EQ(lines[1], "caf\xE9 ? ? end") << "é is 0xE9; an arrow and an emoji are one \"?\" each";
    EXPECT_EQ(lines[3], "one \ttwo \t") << "a closing line break ends in a blank and a tab";
    EXPECT_EQ(lines[7], "Date/Time:;12.06.2024/\xE9;");
    // A single-line text loses each CR and each LF to one blank, so "V1\r\n2" keeps two blanks;
    // the revision also gets a leading apostrophe.
    EXPECT_EQ(lines[8], "Firmware Revision:;'V1  2;");
    EXPECT_EQ(lines[10], "Current State:;a b;");
    // With "," as separator, "1,5\n" gives "1.5 ": the comma is turned into a point and the LF
    // into a blank.
    EXPECT_EQ(lines[11], "Current Angle:;1.5 ;");
    // A set flag is written as "yes" on its own line.
    EXPECT_EQ(lines[28], "Short Circuit at Output:;yes;");
    // Statistic row 3 holds the row number, then the four angle lists; 1.5e-7 is written as
    // "1.5E-7" with a point although the separator is ",".
    EXPECT_EQ(lines[60], "3;0;0;1.5E-7;0;") << "the separator, then \".\" for \",\"";
}

// Windows-1252 bytes that are valid UTF-8 by chance would be read back as
// UTF-8: "\xC9\xBA" is "\u00c9\u00ba" there and "\u027a" in UTF-8.
TEST(DataFileCompose, AFileThatWouldReadAsUtf8IsWrittenInUtf8)
{
    // The first text's Windows-1252 bytes are valid UTF-8, the second's are not. Both must read
    // back unchanged and compose the same bytes a second time.
    for (const std::string location : {"\u00c9\u00ba", "caf\u00e9"}) {
        SCOPED_TRACE(location);
        TUnitData data;
        data.Location = location;
        const std::string bytes = ComposeDataFile(data, "DATE", ".");
        TUnitData read;
        ReadDataFile(bytes, read);
        EXPECT_EQ(read.Location, location);
        EXPECT_EQ(ComposeDataFile(read, "DATE", "."), bytes);
    }
    TUnitData plain;
    plain.Location = "caf\u00e9";
    EXPECT_EQ(CrLfLines(ComposeDataFile(plain, "DATE", "."))[1], "caf\xE9") << "anything else stays Windows-1252";
}

TEST(DataFileRead, AComposedFileReadsBack)
{
    // Every reached bit is set, so the fixture carries every field the reader knows.
    const TUnitData read = Read(FixtureBytes("known.csv"));
    EXPECT_TRUE(read.Reached.Texts.all() && read.Reached.Lamps.all() && read.Reached.Slots.all());
    EXPECT_TRUE(read.Reached.CurrentAngle && read.Reached.Location && read.Reached.Description);
    for (const auto& list : read.Reached.Angles)
        EXPECT_TRUE(list.all());
    EXPECT_EQ(read.Location, "Halle 3 \u2013 S\u00fcd, Linie 7");
    EXPECT_EQ(read.Description, "Rotary table 4\r\n\u00d6lwechsel 2024: 12,5 \u20ac\r\nthird line; with semicolon");
    EXPECT_EQ(read.CurrentAngle, "-12.5");
    EXPECT_EQ(read.edtFirmwareRev, "QX 2.31,B") << "the apostrophe of the file is gone";
    EXPECT_EQ(read.edtLockAngle, "11.4");
    EXPECT_EQ(read.edtBrakeAngleFrw, "1.2");
    EXPECT_EQ(read.edtFunction, "Special 1/2 Turn Reverse");
    const TUnitData known = KnownRecord();
    // LampFields pairs each lamp's member pointer with its name, so every lamp is compared with
    // the known record and named when it differs.
    for (const TLampField& lamp : LampFields())
        EXPECT_EQ(read.*lamp.Member, known.*lamp.Member) << lamp.Name;
    // The known record's four angle lists follow these formulas by row. BrakeFrw, 10/(i+1), is
    // compared within 1e-13 because the file keeps a limited number of digits: 10/3 comes back
    // near the double but not equal to it.
    for (int i = 0; i < AngleRowCount; ++i) {
        EXPECT_DOUBLE_EQ(read.BrakeBkw()[std::size_t(i)], (i - 25) * 0.1) << i;
        EXPECT_DOUBLE_EQ(read.StopBkw()[std::size_t(i)], -i * 1.5 - 0.05) << i;
        EXPECT_DOUBLE_EQ(read.StopFrw()[std::size_t(i)], i * 0.7) << i;
        EXPECT_NEAR(read.BrakeFrw()[std::size_t(i)], 10.0 / (i + 1), 1e-13) << i;
    }
    EXPECT_EQ(read.CycleCounts, known.CycleCounts);
    // Composing what was read reproduces the fixture, so read and compose are inverse on this
    // file.
    EXPECT_EQ(ComposeDataFile(read, kDateTime), FixtureBytes("known.csv"));
}

namespace {

// A head that takes the first four lines as the project information.
const std::string kHead = "Location:\nPlant\nDescription:\nText\n\n\n";

// The reading rules: `Files` are read one after the other into one record,
// once with LF and once with CR LF line ends, which must read the same.
struct TReadCase {
    // Shown in the trace of each run.
    const char* Name;
    // The files are read into one record in order, so a later file overrides only what it carries.
    std::vector<std::string> Files;
    // Gets the record after all files of the case are read.
    std::function<void(const TUnitData&)> Check;
};

// A Cycle Times block with one line per slot, counting 100 + slot; the label "s" is never read.
std::string AllSlots()
{
    std::string f = kHead + "Cycle Times:\n";
    for (int s = 0; s < CycleSlotCount; ++s)
        f += "s; " + std::to_string(s + 100) + ";\n";
    return f;
}

const TReadCase kReadCases[] = {
    {"AngleWithCommaSlotCountWithout",
     {kHead + "Statistic:\n2;1,5;-2,3;3;4,25;\nCycle Times:\nx; 7,9;\n"},
     [](const TUnitData& d) {
         // A statistic row is row number, BrakeBkw, StopBkw, StopFrw, BrakeFrw; decimal commas are
         // read as points.
         EXPECT_DOUBLE_EQ(d.BrakeBkw()[2], 1.5);
         EXPECT_DOUBLE_EQ(d.StopBkw()[2], -2.3);
         EXPECT_DOUBLE_EQ(d.StopFrw()[2], 3);
         EXPECT_DOUBLE_EQ(d.BrakeFrw()[2], 4.25);
         // The slot count "7,9" reads as 7.9 and is truncated to 7.
         EXPECT_EQ(d.CycleCounts[0], 7);
         // Only the rows and slots the file holds are marked reached: row 2 and slot 0.
         EXPECT_TRUE(d.Reached.Angles[alBrakeFrw].test(2));
         EXPECT_FALSE(d.Reached.Angles[alBrakeFrw].test(1));
         EXPECT_TRUE(d.Reached.Slots.test(0));
         EXPECT_FALSE(d.Reached.Slots.test(1));
     }},
    {"RowsInAnyOrderTheLaterWins",
     {kHead + "Statistic:\n5;1;1;1;1;\n1;2;2;2;2;\n5;3;3;3;3;\n"},
     [](const TUnitData& d) {
         // Row 5 appears twice, and its second line, with 3, overwrites the first.
         EXPECT_DOUBLE_EQ(d.StopFrw()[5], 3.0);
         EXPECT_DOUBLE_EQ(d.StopFrw()[1], 2.0);
         EXPECT_FALSE(d.Reached.Angles[alStopFrw].test(0)) << "a missing row is not reached";
     }},
    {"RowNumberTruncatesSlotCountToo",
     {kHead + "Statistic:\n3.9;1;2;3;4;\nCycle Times:\na; 7.9;\n"},
     [](const TUnitData& d) {
         // The row number "3.9" is truncated to row 3, not rounded to 4.
         EXPECT_DOUBLE_EQ(d.BrakeBkw()[3], 1.0);
         EXPECT_FALSE(d.Reached.Angles[alBrakeBkw].test(4));
         EXPECT_EQ(d.CycleCounts[0], 7);
     }},
    {"SlotLabelsAreNotRead",
     {kHead + "Cycle Times:\nTime Slot; Number of Hits\n>= 10.0 sec; 4;\nwhatever; 5;\n"},
     [](const TUnitData& d) {
         // The column header line takes no slot, so ">= 10.0 sec; 4;" fills slot 0 and "whatever;
         // 5;" slot 1, whatever their labels say.
         EXPECT_EQ(d.CycleCounts[0], 4);
         EXPECT_EQ(d.CycleCounts[1], 5);
         EXPECT_FALSE(d.Reached.Slots.test(2));
     }},
    {"EachCycleTimesHeaderStartsAtSlotZero",
     {kHead + "Cycle Times:\na; 1;\nb; 2;\nCycle Times:\nc; 3;\n"},
     [](const TUnitData& d) {
         // The second header restarts at slot 0, so 3 replaces 1 there while slot 1 keeps its 2.
         EXPECT_EQ(d.CycleCounts[0], 3);
         EXPECT_EQ(d.CycleCounts[1], 2);
     }},
    {"AllEightySixSlots",
     {AllSlots()},
     [](const TUnitData& d) {
         // All 86 slots, the first holding 100 and the last 185.
         EXPECT_EQ(d.CycleCounts[0], 100);
         EXPECT_EQ(d.CycleCounts[85], 185);
         EXPECT_TRUE(d.Reached.Slots.all());
     }},
    {"FlagsLightOnlyOnLowerCaseYes",
     {kHead + "State:\nSensor Defect:;yes;\nStart Up:;yes;\nForward On:;xyesx;\n",
      kHead + "State:\nSensor Defect:;Yes;\nStart Up:;no;\n"},
     [](const TUnitData& d) {
         // The second file overrides what the first set: "Yes" and "no" leave the flag off.
         // "xyesx" lights Forward On because it holds a lowercase "yes". Backward On is in neither
         // file and stays unreached.
         EXPECT_FALSE(d.shpErrSensor);
         EXPECT_FALSE(d.shpErrStartup);
         EXPECT_TRUE(d.shpInFrwOn);
         EXPECT_FALSE(d.Reached.Lamps.test(std::size_t(LampIndex("shpInBkwOn"))));
     }},
    {"FlagWithBlankValueIsNo",
     {kHead + "State:\nSensor Defect:;yes;\n", kHead + "State:\nSensor Defect:;\n"},
     [](const TUnitData& d) { EXPECT_FALSE(d.shpErrSensor); }},
    {"EmptyValuesEmptyTheField",
     {kHead + "State:\nCurrent State:;;\nLock Angle:\nTurn Direction:;\n"},
     [](const TUnitData& d) {
         // A value of ";;", a label without a semicolon, and a label with ";" alone all set the
         // text empty and mark it reached. A flag without a value throws instead.
         EXPECT_EQ(d.edtState, "");
         EXPECT_EQ(d.edtLockAngle, "");
         EXPECT_EQ(d.edtTurnDirection, "");
         EXPECT_TRUE(d.Reached.Texts.test(std::size_t(TextFieldIndex("edtLockAngle"))));
     }},
    {"ValueWithoutClosingSemicolonAndLastLineWithoutEnd",
     {kHead + "State:\nFunction:;Standard 1 Turn Forward\nCurrent Angle:;4,5;\nLock Angle:;9"},
     [](const TUnitData& d) {
         // A value without a closing semicolon runs to the line end, and a last line without a
         // line end is still read.
         EXPECT_EQ(d.edtFunction, "Standard 1 Turn Forward");
         EXPECT_EQ(d.CurrentAngle, "4,5") << "texts are taken as they stand";
         EXPECT_TRUE(d.Reached.CurrentAngle);
         EXPECT_EQ(d.edtLockAngle, "9");
     }},
    {"OneApostropheLeavesTheRevision",
     {kHead + "State:\nFirmware Revision:;''V1;\n"},
     [](const TUnitData& d) { EXPECT_EQ(d.edtFirmwareRev, "'V1"); }},
    {"RevisionWithoutApostrophe",
     {kHead + "State:\nFirmware Revision:;V2.0;\n"},
     [](const TUnitData& d) { EXPECT_EQ(d.edtFirmwareRev, "V2.0"); }},
    {"LabelsNeedExactCaseAndStart",
     {kHead + "State:\nfunction:;x;\n Lock Angle:;5;\nNumber of Cycles:;12;\n"},
     [](const TUnitData& d) {
         // Labels with another case or a leading blank match nothing, so the fields keep their
         // defaults "-.-" and "0" and stay unreached.
         EXPECT_EQ(d.edtFunction, "-.-");
         EXPECT_EQ(d.edtLockAngle, "0");
         EXPECT_FALSE(d.Reached.Texts.test(std::size_t(TextFieldIndex("edtFunction"))));
         EXPECT_EQ(d.edtCntCycles, "12");
     }},
    {"ProjectInformationWithLineBreaks",
     {"Location:\nHall 1\nDescription:\nfirst \tsecond \t \tthird\n"},
     [](const TUnitData& d) {
         // In the description each " \t" pair becomes CR LF; "second \t \tthird" gives an empty
         // line between the two words.
         EXPECT_EQ(d.Location, "Hall 1");
         EXPECT_EQ(d.Description, "first\r\nsecond\r\n\r\nthird");
     }},
    {"FirstLineWithoutLocationIsLost",
     {"Foo\nDescription:\nabc\nState:\nFunction:;X;\n"},
     [](const TUnitData& d) {
         // A first line other than "Location:" leaves the location unread, but the description and
         // the State block are still taken.
         EXPECT_FALSE(d.Reached.Location);
         EXPECT_EQ(d.Description, "abc");
         EXPECT_EQ(d.edtFunction, "X");
     }},
    {"FileStartingWithTheStateHeaderLosesIt",
     // The second file's State block is not read: its header went to the
     // head, and every read starts outside any block.
     {kHead + "State:\nFunction:;first;\n", "State:\nx\nLock Angle:;5;\nCurrent State:;read;\n"},
     [](const TUnitData& d) {
         EXPECT_EQ(d.edtFunction, "first");
         // "Lock Angle:" comes before any block header is open in this read, so it is skipped and
         // keeps its default "0".
         EXPECT_EQ(d.edtLockAngle, "0");
         EXPECT_EQ(d.edtState, "read") << "\"Current State:\" opens the block itself";
     }},
    {"StatisticRowsNeedTheirHeaderInEveryRead",
     {kHead + "Statistic:\n1;1;1;1;1;\n", kHead + "2;2;2;2;2;\n"},
     [](const TUnitData& d) { EXPECT_FALSE(d.Reached.Angles[alBrakeBkw].test(2)); }},
    {"SecondFileKeepsWhatItDoesNotCarry",
     {kHead + "State:\nFunction:;one;\nCurrent State:;one;\n",
      "Location:\nSecond\nDescription:\nTwo\nState:\nCurrent State:;two;\n"},
     [](const TUnitData& d) {
         // The second file's head replaces the location, and its State block replaces Current
         // State only; Function keeps "one".
         EXPECT_EQ(d.edtFunction, "one");
         EXPECT_EQ(d.edtState, "two");
         EXPECT_EQ(d.Location, "Second");
     }},
    {"Utf8Text",
     {"\xEF\xBB\xBFLocation:\nS\xC3\xBC"
      "d \xE2\x80\x93 1\nDescription:\n\xE2\x82\xAC\n"},
     [](const TUnitData& d) {
         // The leading UTF-8 byte order mark is dropped, and UTF-8 text is taken as it stands.
         EXPECT_EQ(d.Location, "S\u00fcd \u2013 1");
         EXPECT_EQ(d.Description, "\u20ac");
     }},
    {"Windows1252Text",
     {"Location:\nS\xFC"
      "d \x96 1\nDescription:\n\x80\nState:\nCurrent State:;\x81;\n"},
     [](const TUnitData& d) {
         // Bytes that are not valid UTF-8 are read as Windows-1252, giving the same texts as the
         // UTF-8 case; 0x81 becomes the two-byte UTF-8 form of code point 0x81.
         EXPECT_EQ(d.Location, "S\u00fcd \u2013 1");
         EXPECT_EQ(d.Description, "\u20ac");
         EXPECT_EQ(d.edtState, "\xC2\x81");
     }},
    {"DescriptionOutsideTheBasicPlane",
     {"Location:\nx\nDescription:\na\xF0\x9F\x98\x80\tb\n"},
     [](const TUnitData& d) {
         // The tab's line break swallows the emoji's second half, and saving writes the half that
         // remains as one "?".
         EXPECT_EQ(d.Description, "a\xED\xA0\xBD\r\nb") << "the tab takes the emoji's second half";
         EXPECT_EQ(EncodeWindows1252(EncodeLineBreaks(d.Description)), "a? \tb") << "and saves as it did";
     }},
};

}  // namespace

TEST(DataFileRead, ReadingRules)
{
    // Each case runs twice, once with LF and once with CR LF line ends, each time into a fresh
    // record. A throw ends that case through ASSERT_NO_THROW before Check runs.
    for (const TReadCase& c : kReadCases) {
        for (bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (crlf ? " CR LF" : " LF"));
            TUnitData data;
            for (const std::string& file : c.Files)
                ASSERT_NO_THROW(ReadDataFile(crlf ? Crlf(file) : file, data));
            c.Check(data);
        }
    }
}

// A number too large for a double (a damaged or hand-edited file) is the
// largest number of its sign: every save writes the same text, that text
// reads back the same, and the file's other values stay. A stored "INF"
// is no number, as it always was.
TEST(DataFileRead, ANumberTooLargeReadsAndSavesTheSameEveryTime)
{
    const double largest = std::numeric_limits<double>::max();
    for (const char* separator : {".", ","}) {
        SCOPED_TRACE(separator);
        TUnitData first;
        ASSERT_NO_THROW(
            ReadDataFile(kHead + "Statistic:\n2;1E400;-1e999;3,5;INF;\nCycle Times:\nx; 1E400;\ny; 9;\n", first));
        EXPECT_EQ(first.BrakeBkw()[2], largest);
        EXPECT_EQ(first.StopBkw()[2], -largest);
        EXPECT_DOUBLE_EQ(first.StopFrw()[2], 3.5);
        // The "INF" cell leaves BrakeFrw at its default 0.
        EXPECT_EQ(first.BrakeFrw()[2], 0.0);
        // The slot count is clamped to the largest 32-bit int, and the next slot still reads 9.
        EXPECT_EQ(first.CycleCounts[0], std::numeric_limits<std::int32_t>::max());
        EXPECT_EQ(first.CycleCounts[1], 9);

        const std::string saved = ComposeDataFile(first, kDateTime, separator);
        // The file always takes a point, whatever the separator of the texts.
        EXPECT_NE(saved.find("\r\n2;1.79769313486232E308;-1.79769313486232E308;3.5;0;\r\n"), std::string::npos);
        // Nothing in the saved file spells an infinity.
        EXPECT_EQ(saved.find("INF"), std::string::npos);
        TUnitData second;
        ASSERT_NO_THROW(ReadDataFile(saved, second));
        EXPECT_EQ(second.BrakeBkw()[2], largest);
        EXPECT_EQ(second.StopBkw()[2], -largest);
        // A second save of what was read gives the same bytes, so the value stays fixed over any
        // number of round trips.
        EXPECT_EQ(ComposeDataFile(second, kDateTime, separator), saved);
    }
}

TEST(DataFileRead, AReadErrorChangesNothing)
{
    // Each bad file first carries lines that would change the record, so a
    // half-taken read would show.
    const std::string changes =
        "Location:\nNew place\nDescription:\nNew text\n\n\nState:\nFunction:;undefined;\nCurrent Angle:;1.0;\n"
        "Sensor Defect:;no;\nStatistic:\n0;9;9;9;9;\nCycle Times:\na; 5;\n";
    // 87 slot lines, one more than the 86 slots.
    std::string slots = changes + "Cycle Times:\n";
    for (int s = 0; s < 87; ++s)
        slots += "s; 1;\n";
    // Each case breaks a rule of the reader: a row outside the angle lists, a row short of its
    // four values, one slot too many, a slot line without a count, or a flag with no value, also
    // at the very end of the file.
    const struct {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"row number too high", changes + "Statistic:\n50;1;2;3;4;\n"},
        {"row number negative", changes + "Statistic:\n-1;1;2;3;4;\n"},
        {"row number huge", changes + "Statistic:\n1e300;1;2;3;4;\n"},
        {"row with four fields", changes + "Statistic:\n4;1;2;3\n"},
        {"slot eighty-seven", slots},
        {"slot line without count", changes + "Cycle Times:\n;\n"},
        {"flag without value", changes + "State:\nSensor Defect:\n"},
        {"flag without value at the end", changes + "State:\nStart Up:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TUnitData data = KnownRecord();
        // Reach bits are cleared so that a bit set by a half-taken read would make the records
        // differ.
        data.Reached = TUnitReach();
        const TUnitData before = data;
        // The read must throw EDataFileRead, and SameRecord must then find every field and reach
        // bit as before.
        EXPECT_THROW(ReadDataFile(c.Bytes, data), EDataFileRead);
        EXPECT_TRUE(SameRecord(before, data));
    }
}

TEST(DataFileRead, MutatedFilesAreTakenOrRejectedWhole)
{
    const std::string valid = FixtureBytes("known.csv");
    // A fixed seed makes every run meet the same mutations in the same order.
    std::mt19937 random(20240611);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int rejected = 0, runs = 0;
    // The loop stops after 5000 files or 10 seconds, whichever comes first.
    for (; runs < 5000 && std::chrono::steady_clock::now() < deadline; ++runs) {
        const std::string bytes = Mutate(valid, random);
        TUnitData data;
        data.Location = "before";
        const TUnitData before = data;
        // A file that reads is accepted without checks; only a rejected file must leave the record
        // as it was.
        try {
            ReadDataFile(bytes, data);
        } catch (const EDataFileRead&) {
            ++rejected;
            ASSERT_TRUE(SameRecord(before, data)) << "run " << runs;
        }
    }
    // The mutations reach the error paths, and most files still read.
    EXPECT_GT(rejected, 0);
    // At least one mutated file must still read, so not every mutation is rejected.
    EXPECT_LT(rejected, runs);
}
