// Where every text of the three pages stands, in which font, and how the
// description block shapes and shifts the pages.

#include <gtest/gtest.h>

#include <vector>

#include "ReportFixture.h"
#include "files/TForm5.h"

namespace {

// One text the page must show: its position, its string, its point size and whether it is bold;
// ExpectPage compares every field with the recorded call of the same index.
struct TRow {
    int X, Y;
    QString Text;
    int Size;
    bool Bold;
};

// The header's separator is a single text of 142 hyphens, not a drawn line.
const QString Dashes(142, QLatin1Char('-'));

// The page header with the initial project information (one description line).
std::vector<TRow> HeaderRows()
{
    // Every page starts with these eight texts in this order; rows step by 110 at size 10, with
    // empty rows at 330 and 660, so with one description line "Date / Time:" lands at 770 and the
    // separator at 880.
    return {
        {500, 110, "Location:", 10, true},       {500, 220, "-.-", 10, false},
        {500, 440, "Description:", 10, true},    {500, 550, "-.-", 10, false},
        {500, 770, "Date / Time:", 10, true},    {2000, 770, "3/5/24 / 2:07:09 PM", 10, false},
        {3700, 770, "Quadrelix v1.7", 10, true}, {500, 880, Dashes, 10, false},
    };
}

std::vector<TRow> Page1Rows()
{
    // Each page builder starts from the header, so a change to the header moves all three pages;
    // page 1's body begins at 990, one step below the separator.
    std::vector<TRow> rows = HeaderRows();
    // label x, value x, y, label, value (the initial content of the windows)
    struct TLine {
        // ValueX is 0 for headings because no value text is printed for them.
        int LabelX, ValueX, Y;
        const char* Label;
        const char* Value;
    };
    // The table is in print order: the whole left column (errors at 500/2000) comes before the
    // right column (inputs and outputs at 2500/4000), which restarts at 2530 so "Errors:" and
    // "Inputs:" share a row. Since ExpectPage matches by index, reordering these entries breaks
    // the test even if the positions stay right.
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
    for (const TLine& line : lines) {
        // A null Value marks a heading, which prints bold and is followed by no value text.
        const bool heading = line.Value == nullptr;
        // The label is pushed before its value, so label and value alternate in the expected
        // sequence.
        rows.push_back({line.LabelX, line.Y, line.Label, 10, heading});
        if (!heading)
            rows.push_back({line.ValueX, line.Y, line.Value, 10, false});
    }
    // The footer sits two steps (220) below the lowest row at 4510.
    rows.push_back({2000, 4730, "- page 1 of 3 -", 10, false});
    return rows;
}

std::vector<TRow> Page2Rows()
{
    std::vector<TRow> rows = HeaderRows();
    rows.push_back({500, 990, "Statistic:", 10, true});
    // Table headings and rows use size 9, and rows step by 90 instead of 110.
    rows.push_back({500, 1210, "Number", 9, true});
    rows.push_back({900, 1210, "Brake Angle backward", 9, true});
    rows.push_back({1800, 1210, "Stop Angle backward", 9, true});
    rows.push_back({2650, 1210, "Stop Angle forward", 9, true});
    rows.push_back({3450, 1210, "Brake Angle forward", 9, true});
    // Rows 0 to 49 at 1300 to 5710, every angle 0 before any upload.
    for (int i = 0; i < 50; ++i) {
        // Row i lands at 1300 + 90 * i, so row 49 is at 1300 + 4410 = 5710, which the check below
        // confirms.
        const int y = 1300 + 90 * i;
        // arg(i, 3) pads the number to a width of three on the left, e.g. 7 becomes "  7".
        rows.push_back({550, y, QStringLiteral("%1").arg(i, 3), 9, false});
        // Each row prints its number followed by the four angle columns, left to right.
        for (int x : {900, 1800, 2650, 3450})
            rows.push_back({x, y, "0", 9, false});
    }
    EXPECT_EQ(rows.back().Y, 5710);
    // The footer is again 220 below the last row: 5710 + 220 = 5930.
    rows.push_back({2000, 5930, "- page 2 of 3 -", 10, false});
    return rows;
}

std::vector<TRow> Page3Rows()
{
    std::vector<TRow> rows = HeaderRows();
    rows.push_back({500, 990, "Cycle Times:", 10, true});
    // Both "Time Slot" headings come before both "Number of Hits" headings, because the print
    // order is fixed and matching is by index.
    rows.push_back({500, 1210, "Time Slot", 9, true});
    rows.push_back({2500, 1210, "Time Slot", 9, true});
    rows.push_back({1500, 1210, "Number of Hits", 9, true});
    rows.push_back({3500, 1210, "Number of Hits", 9, true});
    // Slot s covers tenths of a second (s + 15); left column 0 to 43 at 1300
    // to 5170, right column 44 to 85 at 1300 to 4990.
    for (int slot = 0; slot <= 85; ++slot) {
        // The offset of 15 makes slot 0 cover 1.5 s; slot 3 gives 18 tenths, printed "1.8 sec",
        // and slot 84 gives 99 tenths, printed "9.9 sec".
        const int tenths = slot + 15;
        QString label = QStringLiteral("%1.%2 sec").arg(tenths / 10).arg(tenths % 10);
        // The first and last slots are open-ended, so their computed labels are replaced.
        if (slot == 0)
            label = "<= 1.5 sec";
        if (slot == 85)
            label = ">= 10.0 sec";
        // Slots 0 to 43 fill the left column (44 rows) and slots 44 to 85 the right (42 rows); the
        // whole left column is printed first.
        const bool left = slot <= 43;
        // The right column restarts at 1300: slot 85 is its row 41, at 1300 + 90 * 41 = 4990.
        const int y = 1300 + 90 * (left ? slot : slot - 44);
        rows.push_back({left ? 500 : 2500, y, label, 9, false});
        // Every hit count prints as "0" when nothing has been uploaded.
        rows.push_back({left ? 1500 : 3500, y, "0", 9, false});
        if (slot == 43) {
            EXPECT_EQ(y, 5170);
        }
    }
    EXPECT_EQ(rows.back().Y, 4990);
    // The footer's position follows the longer left column, which ends at 5170.
    rows.push_back({2000, 5430, "- page 3 of 3 -", 10, false});
    return rows;
}

void ExpectPage(const TRecordingCanvas& canvas, int page, const std::vector<TRow>& rows)
{
    const std::vector<TCanvasCall> texts = canvas.Texts(page);
    // ASSERT stops this page at a count mismatch, so the indexed loop below never reads past
    // either vector.
    ASSERT_EQ(texts.size(), rows.size()) << "page " << page;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each failure is labelled with the page, the index and the expected text, because the
        // same labels and "0" values repeat many times on a page.
        SCOPED_TRACE(testing::Message() << "page " << page << " text " << i << " \"" << rows[i].Text.toStdString()
                                        << "\"");
        EXPECT_EQ(texts[i].Text, rows[i].Text);
        EXPECT_EQ(texts[i].X, rows[i].X);
        EXPECT_EQ(texts[i].Y, rows[i].Y);
        EXPECT_EQ(texts[i].Size, rows[i].Size);
        EXPECT_EQ(texts[i].Bold, rows[i].Bold);
    }
}

}  // namespace

class ReportLayout : public ReportFixture {};

TEST_F(ReportLayout, ThreePagesInOneJobWithEveryTextAtItsPlace)
{
    TRecordingCanvas canvas;
    // Print uses the fixture's default windows, whose state matches the initial contents that
    // Page1Rows to Page3Rows expect.
    ASSERT_TRUE(Print(canvas));
    // One Begin, one End and two NewPage calls show that the three pages form a single print job.
    const std::vector<TCanvasCall::TKind> job = {TCanvasCall::Begin, TCanvasCall::NewPage, TCanvasCall::NewPage,
                                                 TCanvasCall::End};
    EXPECT_EQ(canvas.Kinds(), job);
    ExpectPage(canvas, 1, Page1Rows());
    ExpectPage(canvas, 2, Page2Rows());
    ExpectPage(canvas, 3, Page3Rows());
    // The print must not leave any message in the fixture's script.
    EXPECT_TRUE(script_->Messages.empty());
}

TEST_F(ReportLayout, EachFurtherDescriptionLineMovesThePageDownBy110)
{
    // The baseline print uses the fixture's description, which takes one line, so every shift
    // below is measured against one line.
    TRecordingCanvas oneLine;
    ASSERT_TRUE(Print(oneLine));

    struct TCase {
        const char* Name;
        QString Description;
        int Lines;
    };
    // An empty description prints no line at all; 161 characters wrap into three lines (80, 80 and
    // 1).
    const TCase cases[] = {
        {"empty", "", 0},
        {"two lines", "Hall 3\r\nStation 7", 2},
        {"161 characters", QString(161, QLatin1Char('x')), 3},
        {"four lines", "a\r\nb\r\nc\r\nd", 4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Form5->SetDescription(c.Description);
        TRecordingCanvas canvas;
        ASSERT_TRUE(Print(canvas));
        // Each line beyond the first adds 110; the empty case gives 110 * (0 - 1) = -110, moving
        // the rest up.
        const int shift = 110 * (c.Lines - 1);
        for (int page = 1; page <= 3; ++page) {
            const auto base = oneLine.Texts(page);
            const auto moved = canvas.Texts(page);
            // The baseline has exactly one description text, so the new print has Lines - 1 more
            // texts (or one fewer when empty).
            ASSERT_EQ(moved.size(), base.size() - 1 + c.Lines);
            // "Location:", the location and "Description:" stay.
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(moved[i].Text, base[i].Text);
                EXPECT_EQ(moved[i].Y, base[i].Y);
            }
            // Description line k prints at 550 + 110 * k, so the fourth line of the last case sits
            // at 880.
            for (int k = 0; k < c.Lines; ++k) {
                EXPECT_EQ(moved[3 + k].X, 500);
                EXPECT_EQ(moved[3 + k].Y, 550 + 110 * k);
            }
            // Everything from "Date / Time:" on, the footer included.
            for (std::size_t i = 4; i < base.size(); ++i) {
                // Base index i maps to moved index i - 1 + Lines; with four lines "Date / Time:"
                // moves from index 4 to index 7.
                const TCanvasCall& m = moved[i - 1 + c.Lines];
                EXPECT_EQ(m.Text, base[i].Text) << "page " << page;
                EXPECT_EQ(m.X, base[i].X) << m.Text.toStdString();
                // Pages 2 and 3 repeat the header, so their whole bodies shift by the same amount
                // as page 1.
                EXPECT_EQ(m.Y, base[i].Y + shift) << m.Text.toStdString();
            }
        }
    }
}

// The description's lines as page 1 prints them, between "Description:" and "Date / Time:".
static QStringList PrintedDescription(const TRecordingCanvas& canvas)
{
    // Collects the texts between "Description:" and "Date / Time:" on page 1, checking that each
    // one is a plain text at x 500.
    QStringList lines;
    bool inBlock = false;
    for (const TCanvasCall& call : canvas.Texts(1)) {
        // The loop stops before "Date / Time:" is collected.
        if (call.Text == "Date / Time:")
            break;
        if (inBlock) {
            EXPECT_EQ(call.X, 500);
            EXPECT_FALSE(call.Bold);
            lines << call.Text;
        }
        // The flag is set only after the collecting step, so the "Description:" heading itself
        // never joins the lines.
        if (call.Text == "Description:")
            inBlock = true;
    }
    return lines;
}

TEST_F(ReportLayout, DescriptionBlockSplitsAtBreaksAndCutsPiecesOf80)
{
    const QString a80(80, QLatin1Char('a')), b80(80, QLatin1Char('b'));
    struct TCase {
        const char* Name;
        QString Description;
        QStringList Lines;
    };
    // CR, LF and CRLF each end a line, empty lines are dropped, a line of blanks is kept, and each
    // line is cut into pieces of 80. The text is cut at 300 characters, and a CRLF counts as two
    // of them: in the last case 299 + CR reaches 300, so the LF and "lost" are dropped.
    const TCase cases[] = {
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
         QString(149, QLatin1Char('p')) + "\r\n" + QString(150, QLatin1Char('q')),
         {QString(80, QLatin1Char('p')), QString(69, QLatin1Char('p')), QString(80, QLatin1Char('q')),
          QString(69, QLatin1Char('q'))}},
        {"the cut falls between CR and LF",
         QString(299, QLatin1Char('r')) + "\r\nlost",
         {QString(80, QLatin1Char('r')), QString(80, QLatin1Char('r')), QString(80, QLatin1Char('r')),
          QString(59, QLatin1Char('r'))}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Form5->SetDescription(c.Description);
        TRecordingCanvas canvas;
        ASSERT_TRUE(Print(canvas));
        EXPECT_EQ(PrintedDescription(canvas), c.Lines);
        // The blank line after the block is always there.
        EXPECT_EQ(canvas.Find(1, "Date / Time:").Y, 440 + 110 * (int(c.Lines.size()) + 2));
    }
}

TEST_F(ReportLayout, LocationIsPrintedWholeOnOneLine)
{
    // The location is 124 characters long, more than the 80 at which description lines are cut.
    const QString location = QString(120, QLatin1Char('L')) + " end";
    Form5->SetLocation(location);
    TRecordingCanvas canvas;
    ASSERT_TRUE(Print(canvas));
    // At returns the text printed at that exact position, so a wrapped or cut location would not
    // match.
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(canvas.At(page, 500, 220), location);
}
