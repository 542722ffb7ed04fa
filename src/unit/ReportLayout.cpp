/*
 * Lays the three report pages out as one flat list of drawing steps. Each page gets a fresh
 * TPageGrid, draws the shared header, then its body, whose returned cursor places the footer.
 * TPageGrid appends every text, bold switch and font-size change to the caller's vector in drawing
 * order and moves its cursor down by the current step. Page 1 sets two blocks side by side by
 * resetting the cursor; pages 2 and 3 switch to the table font and row step and restore both
 * before the footer.
 */
#include "unit/ReportLayout.h"

#include <algorithm>
#include <cstdint>

#include "common/CommaToPoint.h"
#include "common/Numbers.h"
#include "common/ProgramInfo.h"
#include "unit/CodeTables.h"
#include "unit/FileText.h"

namespace {

using D = TUnitData;

// The grid, in dots of a 600-dpi page.
constexpr int LeftMargin = 500;
// Values start 1500 dots (2.5 inches) right of their labels, in the left block and in the right
// one.
constexpr int ValueColumn = LeftMargin + 1500;
constexpr int TitlePosition = LeftMargin + 3200;
constexpr int RightBlock = 2500;
constexpr int RightValueColumn = RightBlock + 1500;
constexpr int FooterPosition = 2000;
// LineStep spaces the 10-point lines, RowStep the rows of the 9-point tables on pages 2 and 3.
constexpr int LineStep = 110;
constexpr int RowStep = 90;
constexpr int TextSize = 10;
constexpr int TableSize = 9;

// Counted in UTF-16 code units, as the windows count characters; a line
// break counts two.
constexpr std::size_t DescriptionLimit = 300;
// Each printed description line holds at most 80 code units; SeparatorLength is the count of
// dashes under the header.
constexpr std::size_t DescriptionPiece = 80;
constexpr std::size_t SeparatorLength = 142;

// The print cursor of one page and the three moves that place every text.
class TPageGrid {
public:
    // The grid holds a reference to the vector, so it must not outlive it; a new grid starts at
    // cursor 0, so its first NewLine lands at Y 110.
    explicit TPageGrid(std::vector<TReportItem>& items) : items_(items) {}

    void NewLine(int x, std::string text)
    {
        cursor_ += step_;
        SameLine(x, std::move(text));
    }
    void SameLine(int x, std::string text) { items_.push_back({TReportItem::Text, x, cursor_, std::move(text), false, 0}); }
    void BlankLine() { cursor_ += step_; }

    void Bold() { items_.push_back({TReportItem::Bold, 0, 0, {}, true, 0}); }
    void Regular() { items_.push_back({TReportItem::Bold, 0, 0, {}, false, 0}); }
    void FontSize(int points) { items_.push_back({TReportItem::FontSize, 0, 0, {}, false, points}); }
    // A new step affects only later moves; the bodies of pages 2 and 3 set LineStep back before
    // the footer, whose NewLine uses it.
    void Step(int step) { step_ = step; }

    std::int32_t Cursor() const { return cursor_; }
    void SetCursor(std::int32_t cursor) { cursor_ = cursor; }

    // The footer stands gap + one line step below the cursor the body hands over.
    void Footer(std::int32_t from, int gap, int page)
    {
        // Example: a body cursor of 3000 with gap 110 puts the footer at 3000 + 110 + 110 = 3220.
        cursor_ = from + gap;
        NewLine(FooterPosition, "- page " + std::to_string(page) + " of 3 -");
    }

private:
    std::vector<TReportItem>& items_;
    std::int32_t cursor_ = 0;
    int step_ = LineStep;
};

std::string WithPoints(std::string text)
{
    CommaToPoint(text);
    return text;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// One line of the description cut into pieces, never between the two halves
// of a character.
void AddDescriptionLine(std::vector<std::string>& lines, std::u16string_view line)
{
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t length = std::min(DescriptionPiece, line.size() - at);
        // A piece that would end on the first half of a pair while more follows is made one unit
        // shorter, so both halves print together: 170 units give pieces of 80, 80 and 10, or of
        // 79, 80 and 11 when unit 79 is a high surrogate.
        if (at + length < line.size() && IsHighSurrogate(line[at + length - 1]) && length > 1)
            --length;
        lines.push_back(FromUtf16(line.substr(at, length)));
        at += length;
    }
}

// The description's lines: at most its first 300 code units, split at every
// run of CR and LF, each line cut into pieces of 80.
std::vector<std::string> DescriptionLines(std::string_view description)
{
    const std::u16string whole = ToUtf16(description);
    // The cut counts each CR and each LF as one unit; if it splits a pair, the lone first half is
    // dropped, leaving 299 units.
    std::u16string_view text = std::u16string_view(whole).substr(0, DescriptionLimit);
    if (text.size() < whole.size() && !text.empty() && IsHighSurrogate(text.back()))
        text.remove_suffix(1);

    std::vector<std::string> lines;
    std::size_t start = 0;
    // Every CR and every LF ends a line; the empty line between CR and LF, or between two breaks
    // in a row, gives AddDescriptionLine nothing to print.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            AddDescriptionLine(lines, text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The text after the last break is the final line; an empty description gives no lines.
    AddDescriptionLine(lines, text.substr(start));
    return lines;
}

void DrawHeading(TPageGrid& grid, int x, const char* text)
{
    grid.Bold();
    grid.NewLine(x, text);
    grid.Regular();
}

void DrawPageHeader(TPageGrid& grid, const TUnitData& data, const std::function<std::string()>& pageDateTime)
{
    // All three pages draw this header from cursor 0, so the number of description lines moves
    // everything below it.
    DrawHeading(grid, LeftMargin, "Location:");
    grid.NewLine(LeftMargin, data.Location);
    grid.BlankLine();
    DrawHeading(grid, LeftMargin, "Description:");
    for (std::string& line : DescriptionLines(data.Description))
        grid.NewLine(LeftMargin, std::move(line));
    grid.BlankLine();
    DrawHeading(grid, LeftMargin, "Date / Time:");
    // pageDateTime is called here, once per page; its value and the bold title share the heading's
    // line.
    grid.SameLine(ValueColumn, pageDateTime());
    grid.Bold();
    grid.SameLine(TitlePosition, std::string("Quadrelix v") + kQuadrelixVersion);
    grid.Regular();
    grid.NewLine(LeftMargin, std::string(SeparatorLength, '-'));
}

// A labelled value of page 1: a text (with "." for "," where Points says so)
// or a lamp's "yes" or "no".
struct TValueLine {
    const char* Label;
    // Text and Lamp set exactly one of the two member pointers; DrawValueLines prints the lamp
    // when it is set and the text otherwise.
    std::string D::*Text = nullptr;
    bool D::*Lamp = nullptr;
    bool Points = false;
};

constexpr TValueLine Text(const char* label, std::string D::*text, bool points = false)
{
    return {label, text, nullptr, points};
}
constexpr TValueLine Lamp(const char* label, bool D::*lamp) { return {label, nullptr, lamp, false}; }

constexpr TValueLine StateLines[] = {
    Text("Firmware Revision:", &D::edtFirmwareRev),
    Text("Function:", &D::edtFunction),
    Text("Current State:", &D::edtState),
    Text("Current Angle [degree]:", &D::CurrentAngle, true),
    Text("Lock Angle [degree]:", &D::edtLockAngle, true),
    Text("Last Cycle Time [sec]:", &D::edtTmeCycle, true),
    Text("Number of Cycles:", &D::edtCntCycles),
    Text("Number of Overruns forward:", &D::edtCntOverrunFrw),
    Text("Number of Overruns backward:", &D::edtCntOverrunBkw),
    Text("Number of Abortions:", &D::edtCntAborted),
    Text("Last Stop Angle [degree]:", &D::edtLastStopAngle, true),
    Text("Last Brake Angle forward [degree]:", &D::edtBrakeAngleFrw, true),
    Text("Last Brake Angle backward [degree]", &D::edtBrakeAngleBkw, true),
};

constexpr TValueLine ErrorLines[] = {
    Lamp("Error Common Fault:", &D::shpErrCommonFault),
    Lamp("Secure State:", &D::shpErrSecureState),
    Lamp("Sensor Defect:", &D::shpErrSensor),
    Lamp("Error Overrun forward:", &D::shpErrOverrunFrw),
    Lamp("Error Overrun backward:", &D::shpErrOverrunBkw),
    Lamp("wrong Direction forward:", &D::shpErrWrongDirFrw),
    Lamp("wrong Direction backward:", &D::shpErrWrongDirBkw),
    Lamp("Short Circuit at Output:", &D::shpErrSC),
    Lamp("Error Lock Angle Reserve:", &D::shpErrLockAngleReserve),
    Lamp("End of Lock Angle Reserve:", &D::shpErrLockAngleEnd),
    Lamp("Start Up:", &D::shpErrStartup),
    Lamp("Changed Sensor Position:", &D::shpErrWrgStartAngle),
    Lamp("Changed Rotary Mode:", &D::shpErrWrgRotMode),
    Lamp("Changed Rotary Direction:", &D::shpErrWrgRotDir),
    Lamp("Changed Lock Angle:", &D::shpErrWrgLockAngle),
    Lamp("Both Inputs On:", &D::shpErrBothInputsOn),
};

constexpr TValueLine InputLines[] = {
    Lamp("Forward On:", &D::shpInFrwOn),
    Lamp("Backward On:", &D::shpInBkwOn),
    Lamp("Moving Slowly:", &D::shpInMovSlowly),
    Lamp("Forward Through:", &D::shpInFrwThrough),
    Lamp("Turn 2x Times:", &D::shpInTurnTwoTimes),
    Text("Turn Direction:", &D::edtTurnDirection),
};

constexpr TValueLine OutputLines[] = {
    Lamp("Forward Start:", &D::shpOutFrwStart),
    Lamp("Backward Start:", &D::shpOutBkwStart),
    Lamp("Output Common Fault:", &D::shpOutCommonFault),
    Lamp("Output Warning Lock Angle Reserve:", &D::shpOutWLockAngleRes),
    Lamp("In Position:", &D::shpOutInPosition),
    Lamp("Output Overrun forward:", &D::shpOutOverrunFrw),
    Lamp("Output Overrun backward:", &D::shpOutOverrunBkw),
    Lamp("In Position forward:", &D::shpOutPosFrw),
    Lamp("In Position backward:", &D::shpOutPosBkw),
    Lamp("Target inside Lock Angle:", &D::shpOutInsideLockAngle),
};

template <std::size_t N>
void DrawValueLines(TPageGrid& grid, const TUnitData& data, const TValueLine (&lines)[N], int labelX, int valueX)
{
    for (const TValueLine& line : lines) {
        grid.NewLine(labelX, line.Label);
        if (line.Lamp)
            grid.SameLine(valueX, data.*line.Lamp ? "yes" : "no");
        else
            grid.SameLine(valueX, line.Points ? WithPoints(data.*line.Text) : data.*line.Text);
    }
}

// Page 1 body; hands back the right block's cursor, which lies below both blocks.
std::int32_t DrawStateBody(TPageGrid& grid, const TUnitData& data)
{
    DrawValueLines(grid, data, StateLines, LeftMargin, ValueColumn);
    // blockTop is the Y of the last state line; the right block restarts from it, so Inputs stands
    // level with Errors.
    const std::int32_t blockTop = grid.Cursor();

    grid.BlankLine();
    DrawHeading(grid, LeftMargin, "Errors:");
    DrawValueLines(grid, data, ErrorLines, LeftMargin, ValueColumn);

    grid.SetCursor(blockTop);
    grid.BlankLine();
    DrawHeading(grid, RightBlock, "Inputs:");
    DrawValueLines(grid, data, InputLines, RightBlock, RightValueColumn);
    grid.BlankLine();
    DrawHeading(grid, RightBlock, "Outputs:");
    DrawValueLines(grid, data, OutputLines, RightBlock, RightValueColumn);
    // Below blockTop the left block takes 18 steps (blank, heading, 16 errors) and the right 20
    // (two blanks, two headings, 6 inputs, 10 outputs), so this cursor is the lower one.
    return grid.Cursor();
}

// Page 2 body; hands back the cursor of the last table row.
std::int32_t DrawStatisticBody(TPageGrid& grid, const TUnitData& data, std::string_view separator)
{
    struct TColumn {
        const char* Heading;
        int X;
        TAngleList List;
    };
    static constexpr TColumn Columns[] = {
        {"Brake Angle backward", LeftMargin + 400, alBrakeBkw},
        {"Stop Angle backward", LeftMargin + 1300, alStopBkw},
        {"Stop Angle forward", LeftMargin + 2150, alStopFrw},
        {"Brake Angle forward", LeftMargin + 2950, alBrakeFrw},
    };

    DrawHeading(grid, LeftMargin, "Statistic:");
    grid.BlankLine();
    grid.FontSize(TableSize);
    grid.Bold();
    // The heading row still moves one LineStep; RowStep applies from the first data row on.
    grid.NewLine(LeftMargin, "Number");
    for (const TColumn& column : Columns)
        grid.SameLine(column.X, column.Heading);
    grid.Regular();
    grid.Step(RowStep);
    for (std::size_t i = 0; i < AngleRowCount; ++i) {
        grid.NewLine(LeftMargin + 50, FormatInt(int(i), 3));
        for (const TColumn& column : Columns)
            grid.SameLine(column.X, WithPoints(GeneralNumberText(data.Angles[column.List][i], separator)));
    }
    // Taken before the step is restored; restoring it makes the footer's NewLine move 110, not 90.
    const std::int32_t lastRow = grid.Cursor();
    grid.FontSize(TextSize);
    grid.Step(LineStep);
    return lastRow;
}

// Page 3 body; hands back the cursor of the right column's last row.
std::int32_t DrawCycleTimesBody(TPageGrid& grid, const TUnitData& data)
{
    DrawHeading(grid, LeftMargin, "Cycle Times:");
    grid.BlankLine();
    grid.FontSize(TableSize);
    grid.Bold();
    grid.NewLine(LeftMargin, "Time Slot");
    // The headings go by X, not by call order: slot labels at 0 and 2000, hit counts at 1000 and
    // 3000 past the margin.
    grid.SameLine(LeftMargin + 2000, "Time Slot");
    grid.SameLine(LeftMargin + 1000, "Number of Hits");
    grid.SameLine(LeftMargin + 3000, "Number of Hits");
    grid.Regular();
    grid.Step(RowStep);

    const std::int32_t columnTop = grid.Cursor();
    int offset = 0;
    for (int slot = 0; slot < CycleSlotCount; ++slot) {
        grid.NewLine(LeftMargin + offset, CycleSlotLabel(slot, TSlotLabel::Written));
        grid.SameLine(LeftMargin + 1000 + offset, FormatInt(data.CycleCounts[std::size_t(slot)]));
        // Slots 0 to 43 in the left column, the rest in the right one.
        if (slot == CycleSlotCount / 2) {
            // The switch comes after the middle slot is drawn, so the left column holds
            // CycleSlotCount / 2 + 1 rows, one or two more than the right.
            grid.SetCursor(columnTop);
            offset = 2000;
        }
    }
    // The right column's last row lies 90 or 180 dots above the left's; with the gap of 330 the
    // footer lands 350 or 260 dots under the left column.
    const std::int32_t lastRow = grid.Cursor();
    grid.FontSize(TextSize);
    grid.Step(LineStep);
    return lastRow;
}

}  // namespace

std::vector<TReportItem> LayoutReport(const TUnitData& data, const std::function<std::string()>& pageDateTime,
                                      std::string_view decimalSeparator)
{
    std::vector<TReportItem> items;
    {
        // Each page has a grid of its own, so its cursor restarts at 0 and its step at LineStep.
        TPageGrid grid(items);
        DrawPageHeader(grid, data, pageDateTime);
        grid.Footer(DrawStateBody(grid, data), 110, 1);
    }
    items.push_back({TReportItem::NewPage, 0, 0, {}, false, 0});
    {
        TPageGrid grid(items);
        DrawPageHeader(grid, data, pageDateTime);
        grid.Footer(DrawStatisticBody(grid, data, decimalSeparator), 110, 2);
    }
    items.push_back({TReportItem::NewPage, 0, 0, {}, false, 0});
    {
        TPageGrid grid(items);
        DrawPageHeader(grid, data, pageDateTime);
        grid.Footer(DrawCycleTimesBody(grid, data), 330, 3);
    }
    return items;
}
