// The report's three pages laid out from a record: where every text stands,
// in which font, how the description block shapes and shifts the pages, and
// what each value prints as.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UnitTestSupport.h"
#include "common/ProgramInfo.h"
#include "unit/ReportLayout.h"

namespace {

// A drawn text with the font state it is drawn in.
struct TRow {
    // Positions are in the report's own drawing units as LayoutReport gives them; on page 1 rows
    // step 110 at size 10, and on pages 2 and 3 tables step 90 at size 9.
    int X, Y;
    std::string Text;
    int Size;
    bool Bold;
    // The defaulted comparison covers all five fields, so EXPECT_EQ on whole pages fails on a
    // wrong font size or weight as well as on a wrong place or text.
    bool operator==(const TRow&) const = default;
};

// Found by argument-dependent lookup, GoogleTest uses this to show a row readably in failure
// messages instead of a byte dump.
void PrintTo(const TRow& r, std::ostream* os)
{
    *os << "{" << r.X << ", " << r.Y << ", \"" << r.Text << "\", " << r.Size << (r.Bold ? ", bold}" : "}");
}

// The texts of each page as a canvas would draw them, from a job that starts
// at font size 10, regular.
std::vector<std::vector<TRow>> Pages(const std::vector<TReportItem>& items)
{
    // There is always one page to start with, and each NewPage item adds one, so the three pages
    // of a report come from exactly two NewPage items.
    std::vector<std::vector<TRow>> pages(1);
    // The font state is never reset by NewPage, so whatever size and weight the last page ended in
    // carries into the next one unless the items set it again.
    int size = 10;
    bool bold = false;
    for (const TReportItem& item : items) {
        switch (item.Kind) {
        // A text takes the font state current when it is met; Bold and FontSize items affect only
        // the texts that follow them.
        case TReportItem::Text: pages.back().push_back({item.X, item.Y, item.Value, size, bold}); break;
        case TReportItem::Bold: bold = item.On; break;
        case TReportItem::FontSize: size = item.Points; break;
        case TReportItem::NewPage: pages.emplace_back(); break;
        }
    }
    return pages;
}

// The clock is replaced by a fixed string so that header rows can be compared exactly; the
// separator is passed to LayoutReport unchanged.
std::vector<std::vector<TRow>> Layout(const TUnitData& data, std::string_view separator = ".")
{
    return Pages(LayoutReport(data, [] { return std::string("3/5/24 / 2:07:09 PM"); }, separator));
}

// The text drawn at (x, y) on a page (1 ... 3); empty when none.
std::string At(const std::vector<std::vector<TRow>>& pages, int page, int x, int y)
{
    // The page number is 1-based, and at() throws std::out_of_range for a page that was not laid
    // out. The first row at the place wins, and an empty result cannot be told from an empty text.
    for (const TRow& row : pages.at(std::size_t(page - 1)))
        if (row.X == x && row.Y == y)
            return row.Text;
    return {};
}

// The value printed beside a label of page 1.
std::string ValueBeside(const std::vector<std::vector<TRow>>& pages, const std::string& label)
{
    // Values stand 1500 to the right of their labels in both columns: a label at 500 has its value
    // at 2000, and one at 2500 has its value at 4000. Only page 1 is searched, and the first label
    // with that text is used.
    for (const TRow& row : pages.at(0))
        if (row.Text == label)
            return At(pages, 1, row.X + 1500, row.Y);
    // The failure is non-fatal, so the test goes on and its own comparison against the empty
    // result fails too.
    ADD_FAILURE() << "no label " << label;
    return {};
}

// This is the rule drawn under every page header, at y 880.
const std::string Dashes(142, '-');

// The page header of a fresh record (one description line).
std::vector<TRow> HeaderRows()
{
    // A fresh record prints "-.-" for its location and as its single description line. The date
    // stands at 2000 and the program name with its version, bold, at 3700, all on the row at 770.
    return {
        {500, 110, "Location:", 10, true},
        {500, 220, "-.-", 10, false},
        {500, 440, "Description:", 10, true},
        {500, 550, "-.-", 10, false},
        {500, 770, "Date / Time:", 10, true},
        {2000, 770, "3/5/24 / 2:07:09 PM", 10, false},
        {3700, 770, std::string("Quadrelix v") + kQuadrelixVersion, 10, true},
        {500, 880, Dashes, 10, false},
    };
}

std::vector<TRow> Page1Rows()
{
    // The label and value x of every row are 1500 apart, which is what ValueBeside relies on. Text
    // fields print "-.-" and numeric texts print "0" in a fresh record.
    std::vector<TRow> rows = HeaderRows();
    // label x, value x, y, label, value (a fresh record)
    struct TLine {
        int LabelX, ValueX, Y;
        const char* Label;
        // A null value marks a column heading, drawn bold with nothing beside it.
        const char* Value;
    };
    // The Errors and Inputs blocks both start at 2530, one blank row of 110 below the last counter
    // at 2310. Outputs starts at 3410, one blank row below Turn Direction at 3190.
    const TLine lines[] = {
        {500, 2000, 990, "Firmware Revision:", "-.-"},
        {500, 2000, 1100, "Function:", "-.-"},
        {500, 2000, 1210, "Current State:", "-.-"},
        {500, 2000, 1320, "Current Angle [degree]:", "-.-"},
        {500, 2000, 1430, "Lock Angle [degree]:", "0"},
        {500, 2000, 1540, "Last Cycle Time [sec]:", "0"},
        {500, 2000, 1650, "Number of Cycles:", "0"},
        {500, 2000, 1760, "Number of Overruns forward:", "0"},
        {500, 2000, 1870, "Number of Overruns backward:", "0"},
        {500, 2000, 1980, "Number of Abortions:", "0"},
        {500, 2000, 2090, "Last Stop Angle [degree]:", "0"},
        {500, 2000, 2200, "Last Brake Angle forward [degree]:", "0"},
        {500, 2000, 2310, "Last Brake Angle backward [degree]", "0"},
        {500, 0, 2530, "Errors:", nullptr},
        {500, 2000, 2640, "Error Common Fault:", "no"},
        {500, 2000, 2750, "Secure State:", "no"},
        {500, 2000, 2860, "Sensor Defect:", "no"},
        {500, 2000, 2970, "Error Overrun forward:", "no"},
        {500, 2000, 3080, "Error Overrun backward:", "no"},
        {500, 2000, 3190, "wrong Direction forward:", "no"},
        {500, 2000, 3300, "wrong Direction backward:", "no"},
        {500, 2000, 3410, "Short Circuit at Output:", "no"},
        {500, 2000, 3520, "Error Lock Angle Reserve:", "no"},
        {500, 2000, 3630, "End of Lock Angle Reserve:", "no"},
        {500, 2000, 3740, "Start Up:", "no"},
        {500, 2000, 3850, "Changed Sensor Position:", "no"},
        {500, 2000, 3960, "Changed Rotary Mode:", "no"},
        {500, 2000, 4070, "Changed Rotary Direction:", "no"},
        {500, 2000, 4180, "Changed Lock Angle:", "no"},
        {500, 2000, 4290, "Both Inputs On:", "no"},
        {2500, 0, 2530, "Inputs:", nullptr},
        {2500, 4000, 2640, "Forward On:", "no"},
        {2500, 4000, 2750, "Backward On:", "no"},
        {2500, 4000, 2860, "Moving Slowly:", "no"},
        {2500, 4000, 2970, "Forward Through:", "no"},
        {2500, 4000, 3080, "Turn 2x Times:", "no"},
        {2500, 4000, 3190, "Turn Direction:", "-.-"},
        {2500, 0, 3410, "Outputs:", nullptr},
        {2500, 4000, 3520, "Forward Start:", "no"},
        {2500, 4000, 3630, "Backward Start:", "no"},
        {2500, 4000, 3740, "Output Common Fault:", "no"},
        {2500, 4000, 3850, "Output Warning Lock Angle Reserve:", "no"},
        {2500, 4000, 3960, "In Position:", "no"},
        {2500, 4000, 4070, "Output Overrun forward:", "no"},
        {2500, 4000, 4180, "Output Overrun backward:", "no"},
        {2500, 4000, 4290, "In Position forward:", "no"},
        {2500, 4000, 4400, "In Position backward:", "no"},
        {2500, 4000, 4510, "Target inside Lock Angle:", "no"},
    };
    // Each label is pushed before its value, and the page is compared as an ordered vector, so
    // LayoutReport must emit the texts in this same sequence.
    for (const TLine& line : lines) {
        const bool heading = line.Value == nullptr;
        rows.push_back({line.LabelX, line.Y, line.Label, 10, heading});
        if (!heading)
            rows.push_back({line.ValueX, line.Y, line.Value, 10, false});
    }
    // The footer stands 220 below the last row of the right column at 4510.
    rows.push_back({2000, 4730, "- page 1 of 3 -", 10, false});
    return rows;
}

// This pads on the left to the given width; a text already as long or longer comes back unchanged,
// for example Right("7", 3) is "  7" and Right("1234", 3) is "1234".
std::string Right(const std::string& text, std::size_t width)
{
    // The comparison keeps the unsigned subtraction from wrapping around when the text is wider
    // than the width.
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

std::vector<TRow> Page2Rows()
{
    std::vector<TRow> rows = HeaderRows();
    rows.push_back({500, 990, "Statistic:", 10, true});
    // Column headings are size 9 bold, the table cells size 9 regular, while the title and footer
    // stay at size 10.
    rows.push_back({500, 1210, "Number", 9, true});
    rows.push_back({900, 1210, "Brake Angle backward", 9, true});
    rows.push_back({1800, 1210, "Stop Angle backward", 9, true});
    rows.push_back({2650, 1210, "Stop Angle forward", 9, true});
    rows.push_back({3450, 1210, "Brake Angle forward", 9, true});
    // Rows 0 to 49 at 1300 to 5710, every angle 0 in a fresh record.
    for (int i = 0; i < 50; ++i) {
        // Row 49 lands at 1300 + 90 × 49 = 5710, which the check below confirms.
        const int y = 1300 + 90 * i;
        // Row numbers are right-aligned in three characters at 550, so row 0 prints "  0" and row
        // 49 prints " 49".
        rows.push_back({550, y, Right(std::to_string(i), 3), 9, false});
        // The columns are brake backward, stop backward, stop forward and brake forward, in that
        // order across the page.
        for (int x : {900, 1800, 2650, 3450})
            rows.push_back({x, y, "0", 9, false});
    }
    EXPECT_EQ(rows.back().Y, 5710);
    // The footer stands 220 below the last table row.
    rows.push_back({2000, 5930, "- page 2 of 3 -", 10, false});
    return rows;
}

std::vector<TRow> Page3Rows()
{
    std::vector<TRow> rows = HeaderRows();
    rows.push_back({500, 990, "Cycle Times:", 10, true});
    rows.push_back({500, 1210, "Time Slot", 9, true});
    rows.push_back({2500, 1210, "Time Slot", 9, true});
    // Both "Time Slot" headings come before both "Number of Hits" headings, an order the page
    // comparison depends on.
    rows.push_back({1500, 1210, "Number of Hits", 9, true});
    rows.push_back({3500, 1210, "Number of Hits", 9, true});
    // Slot s covers tenths of a second (s + 15); left column 0 to 43 at 1300
    // to 5170, right column 44 to 85 at 1300 to 4990.
    for (int slot = 0; slot <= 85; ++slot) {
        // Slot 1 gives 16 tenths and prints "1.6 sec", and slot 84 gives 99 and prints "9.9 sec";
        // slot 0 (15) and slot 85 (100) are the open-ended ends and get their own labels below.
        const int tenths = slot + 15;
        std::string label = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " sec";
        if (slot == 0)
            label = "<= 1.5 sec";
        if (slot == 85)
            label = ">= 10.0 sec";
        // Slots 0 to 43 fill the left column with 44 rows, and 44 to 85 fill the right column with
        // 42.
        const bool left = slot <= 43;
        // The right column restarts at 1300, so slot 85 is row 41 there: 1300 + 90 × 41 = 4990.
        const int y = 1300 + 90 * (left ? slot : slot - 44);
        rows.push_back({left ? 500 : 2500, y, label, 9, false});
        rows.push_back({left ? 1500 : 3500, y, "0", 9, false});
        if (slot == 43) {
            EXPECT_EQ(y, 5170);
        }
    }
    EXPECT_EQ(rows.back().Y, 4990);
    // The footer stands 260 below the left column's last row at 5170.
    rows.push_back({2000, 5430, "- page 3 of 3 -", 10, false});
    return rows;
}

}  // namespace

TEST(ReportLayout, ThreePagesWithEveryTextAtItsPlace)
{
    const auto pages = Layout(TUnitData());
    // The size is asserted first so that a wrong page count stops the test before pages[1] and
    // pages[2] are read.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0], Page1Rows());
    EXPECT_EQ(pages[1], Page2Rows());
    EXPECT_EQ(pages[2], Page3Rows());
}

TEST(ReportLayout, EachPageHeaderAsksForTheTimeAnew)
{
    int asked = 0;
    // The counting clock returns "t1", "t2" and "t3" in turn. Exactly three calls, with page n
    // showing "tn", means the time is fetched once per header, in page order, and never reused.
    const auto pages = Pages(LayoutReport(TUnitData(), [&asked] { return "t" + std::to_string(++asked); }));
    EXPECT_EQ(asked, 3);
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(At(pages, page, 2000, 770), "t" + std::to_string(page));
}

TEST(ReportLayout, EachFurtherDescriptionLineMovesThePageDownBy110)
{
    const auto oneLine = Layout(TUnitData());
    const struct {
        const char* Name;
        std::string Description;
        int Lines;
    } cases[] = {
        {"empty", "", 0},
        {"two lines", "Hall 3\r\nStation 7", 2},
        {"161 characters", std::string(161, 'x'), 3},
        {"four lines", "a\r\nb\r\nc\r\nd", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TUnitData data;
        data.Description = c.Description;
        const auto moved = Layout(data);
        // The base layout has one description line, so zero lines give -110 (everything below
        // moves up) and four lines give +330.
        const int shift = 110 * (c.Lines - 1);
        for (std::size_t page = 0; page < 3; ++page) {
            const auto& base = oneLine[page];
            const auto& got = moved[page];
            // The base has one description row where the changed record has c.Lines of them.
            ASSERT_EQ(got.size(), base.size() - 1 + std::size_t(c.Lines));
            // "Location:", the location and "Description:" stay.
            for (std::size_t i = 0; i < 3; ++i)
                EXPECT_EQ(got[i], base[i]);
            // Description rows start at index 3, right after the "Description:" label, and step
            // down 110 from 550.
            for (int k = 0; k < c.Lines; ++k) {
                EXPECT_EQ(got[std::size_t(3 + k)].X, 500);
                EXPECT_EQ(got[std::size_t(3 + k)].Y, 550 + 110 * k);
            }
            // Everything from "Date / Time:" on, the footer included.
            for (std::size_t i = 4; i < base.size(); ++i) {
                TRow want = base[i];
                want.Y += shift;
                EXPECT_EQ(got[i - 1 + std::size_t(c.Lines)], want) << "page " << page + 1;
            }
        }
    }
}

TEST(ReportLayout, DescriptionBlockSplitsAtBreaksAndCutsPiecesOf80)
{
    const std::string a80(80, 'a'), b80(80, 'b');
    // 79 characters outside the basic plane are 158 code units.
    std::string smiles, smiles40;
    for (int i = 0; i < 79; ++i)
        smiles += "\U0001F600";
    for (int i = 0; i < 40; ++i)
        smiles40 += "\U0001F600";
    // Empty lines between breaks vanish while blanks-only lines stay. In the CR-LF cut case, 299 r
    // plus the CR reach 300 units, so the LF and "lost" fall away and 299 splits as 80, 80, 80 and
    // 59.
    const struct {
        const char* Name;
        std::string Description;
        std::vector<std::string> Lines;
    } cases[] = {
        {"80 characters", a80, {a80}},
        {"81 characters", a80 + "b", {a80, "b"}},
        {"160 characters", a80 + b80, {a80, b80}},
        {"161 characters", a80 + b80 + "c", {a80, b80, "c"}},
        {"empty", "", {}},
        {"breaks only", "\r\n\r\n\n\r", {}},
        {"a line, an empty line, a third line", "first\r\n\r\nthird", {"first", "third"}},
        {"breaks at both ends", "\r\nonly\r\n", {"only"}},
        {"lone CR and lone LF", "one\rtwo\nthree", {"one", "two", "three"}},
        {"a later line of 81", "x\r\n" + a80 + "b", {"x", a80, "b"}},
        {"blanks make a line", "  \r\nend", {"  ", "end"}},
        // 149 + 2 + 149 = 300: the 301st character is dropped.
        {"301 with a break counting two",
         std::string(149, 'p') + "\r\n" + std::string(150, 'q'),
         {std::string(80, 'p'), std::string(69, 'p'), std::string(80, 'q'), std::string(69, 'q')}},
        {"the cut falls between CR and LF",
         std::string(299, 'r') + "\r\nlost",
         {std::string(80, 'r'), std::string(80, 'r'), std::string(80, 'r'), std::string(59, 'r')}},
        // Pieces of 80 code units never split a character of two: 40 of them
        // fill a piece, and "x" before them leaves room for 39 only.
        {"characters of two code units", "x" + smiles40, {"x" + smiles40.substr(0, 39 * 4), "\U0001F600"}},
        // The 300-unit cut falls after the first half of a character: it goes whole.
        {"the cut falls inside a character",
         std::string(299, 's') + "\U0001F600",
         {std::string(80, 's'), std::string(80, 's'), std::string(80, 's'), std::string(59, 's')}},
        {"158 code units", smiles, {smiles.substr(0, 40 * 4), smiles.substr(40 * 4)}},
        {"characters of two and three bytes count one",
         std::string(79, 'u') + "\u00fc\u20ac",
         {std::string(79, 'u') + "\u00fc", "\u20ac"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TUnitData data;
        data.Description = c.Description;
        const auto pages = Layout(data);
        std::vector<std::string> printed;
        // The flag is set only after the current row is examined, so the "Description:" label
        // itself is never collected.
        bool inBlock = false;
        for (const TRow& row : pages[0]) {
            if (row.Text == "Date / Time:") {
                // The blank line after the block is always there.
                EXPECT_EQ(row.Y, 440 + 110 * (int(c.Lines.size()) + 2));
                break;
            }
            if (inBlock) {
                EXPECT_EQ(row.X, 500);
                EXPECT_FALSE(row.Bold);
                printed.push_back(row.Text);
            }
            inBlock = inBlock || row.Text == "Description:";
        }
        EXPECT_EQ(printed, c.Lines);
    }
}

// A 124-character location is neither cut nor wrapped, and it stands whole at 500, 220 on each of
// the three pages.
TEST(ReportLayout, LocationIsPrintedWholeOnOneLine)
{
    TUnitData data;
    data.Location = std::string(120, 'L') + " end";
    const auto pages = Layout(data);
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(At(pages, page, 500, 220), data.Location);
}

TEST(ReportValues, LampsPrintYesWhenLit)
{
    // Each lamp is lit alone in its own record, through the member pointer from LampFields.
    for (const TLampField& lamp : LampFields()) {
        SCOPED_TRACE(lamp.Name);
        TUnitData data;
        data.*lamp.Member = true;
        const auto pages = Layout(data);
        int yes = 0;
        for (const TRow& row : pages[0])
            yes += row.Text == "yes";
        EXPECT_EQ(yes, 1) << "only the lit lamp prints yes";
    }
    // Each label beside its own lamp.
    TUnitData data;
    // Each lit lamp is checked together with a neighbouring unlit one, so a label paired with the
    // lamp one row off would show.
    data.shpErrWrgRotMode = data.shpInFrwThrough = data.shpOutInPosition = true;
    const auto pages = Layout(data);
    EXPECT_EQ(ValueBeside(pages, "Changed Rotary Mode:"), "yes");
    EXPECT_EQ(ValueBeside(pages, "Changed Rotary Direction:"), "no");
    EXPECT_EQ(ValueBeside(pages, "Forward Through:"), "yes");
    EXPECT_EQ(ValueBeside(pages, "In Position:"), "yes");
    EXPECT_EQ(ValueBeside(pages, "In Position forward:"), "no");
}

// Commas become points only in the angle and cycle-time values, all of them ("1,2,3" prints
// "1.2.3"); counts and plain texts print exactly as stored.
TEST(ReportValues, TextsPrintAsShownOrWithPoints)
{
    const struct {
        const char* Label;
        std::string TUnitData::*Field;
        const char* Text;
        const char* Printed;
    } cases[] = {
        {"Firmware Revision:", &TUnitData::edtFirmwareRev, "V1,07", "V1,07"},
        {"Function:", &TUnitData::edtFunction, "Special 1/2 Turn Reverse", "Special 1/2 Turn Reverse"},
        {"Current State:", &TUnitData::edtState, "Moving, stopped", "Moving, stopped"},
        {"Current Angle [degree]:", &TUnitData::CurrentAngle, "-3,7", "-3.7"},
        {"Lock Angle [degree]:", &TUnitData::edtLockAngle, "12,5", "12.5"},
        {"Last Cycle Time [sec]:", &TUnitData::edtTmeCycle, "0,099", "0.099"},
        {"Number of Cycles:", &TUnitData::edtCntCycles, "12,345", "12,345"},
        {"Number of Overruns forward:", &TUnitData::edtCntOverrunFrw, "1,5", "1,5"},
        {"Number of Overruns backward:", &TUnitData::edtCntOverrunBkw, "2,5", "2,5"},
        {"Number of Abortions:", &TUnitData::edtCntAborted, "3,5", "3,5"},
        {"Last Stop Angle [degree]:", &TUnitData::edtLastStopAngle, "1,2,3", "1.2.3"},
        {"Last Brake Angle forward [degree]:", &TUnitData::edtBrakeAngleFrw, "-0,5", "-0.5"},
        {"Last Brake Angle backward [degree]", &TUnitData::edtBrakeAngleBkw, "7,25", "7.25"},
        {"Turn Direction:", &TUnitData::edtTurnDirection, "right", "right"},
    };
    TUnitData data;
    for (const auto& c : cases)
        data.*c.Field = c.Text;
    const auto pages = Layout(data);
    for (const auto& c : cases)
        EXPECT_EQ(ValueBeside(pages, c.Label), c.Printed) << c.Label;
}

// The cases show the printed form: up to 15 significant digits (1/3), no trailing ".0" (12.0), 123
// × 0.1 shown as 12.3, negative zero as "0", and an exponent with capital E (1.5E-7).
TEST(ReportValues, AnglesPrintAsGeneralNumberTextWithAPoint)
{
    const struct {
        TAngleList List;
        int Row;
        double Value;
        const char* Printed;
        int X;
    } cases[] = {
        {alBrakeBkw, 0, 12.3, "12.3", 900},         {alStopBkw, 0, 12.0, "12", 1800},
        {alStopFrw, 0, -3.5, "-3.5", 2650},         {alBrakeFrw, 0, 123 * 0.1, "12.3", 3450},
        {alBrakeBkw, 49, 3 * 0.1, "0.3", 900},      {alStopBkw, 49, -1234.5, "-1234.5", 1800},
        {alStopFrw, 49, 0.05, "0.05", 2650},        {alBrakeFrw, 49, -0.0, "0", 3450},
        {alStopFrw, 17, 1.0 / 3, "0.333333333333333", 2650},
        {alStopFrw, 18, 1.5e-7, "1.5E-7", 2650},
    };
    TUnitData data;
    for (const auto& c : cases)
        data.Angles[c.List][std::size_t(c.Row)] = c.Value;
    CCommaLocale comma;  // the process locale changes nothing where it is there
    // The same text is expected for both separators, so neither the argument nor the comma locale
    // reaches the angle cells.
    for (const char* separator : {".", ","}) {
        SCOPED_TRACE(separator);
        const auto pages = Layout(data, separator);
        for (const auto& c : cases)
            EXPECT_EQ(At(pages, 2, c.X, 1300 + 90 * c.Row), c.Printed) << "row " << c.Row << " x " << c.X;
        // Row 20 is never set and keeps the fresh record's 0.
        EXPECT_EQ(At(pages, 2, 900, 1300 + 90 * 20), "0") << "an angle nobody wrote";
    }
}

// Counts use the full 32-bit signed range and print as plain decimals without grouping. Slots 5
// and 6 stand at 1300 + 90 × 5 = 1750 and 1840 in the left column.
TEST(ReportValues, CountsPrintAsWholeNumbers)
{
    const struct {
        int Slot;
        std::int32_t Count;
        const char* Printed;
        int X, Y;
    } cases[] = {
        {0, 7, "7", 1500, 1300},
        {43, 3, "3", 1500, 5170},
        {44, 0, "0", 3500, 1300},
        {85, -12, "-12", 3500, 4990},
        {5, 2147483647, "2147483647", 1500, 1750},
        {6, -2147483647 - 1, "-2147483648", 1500, 1840},
    };
    TUnitData data;
    for (const auto& c : cases)
        data.CycleCounts[std::size_t(c.Slot)] = c.Count;
    const auto pages = Layout(data);
    for (const auto& c : cases)
        EXPECT_EQ(At(pages, 3, c.X, c.Y), c.Printed) << "slot " << c.Slot;
}
