/*
 * Lays out a three-page report on a TReportCanvas, reading every value from the windows at the
 * moment its line is drawn. Each page gets a fresh TPageGrid whose cursor starts at 0.
 * DrawPageHeader writes the shared header, then one of three body functions writes the page's
 * content and hands back a cursor, and Footer puts the page number below that. All vertical
 * placement goes through the grid's NewLine, SameLine and BlankLine, so the cursor is the grid's
 * one piece of state. A body that changes the font size or the line step must restore both before
 * the footer is drawn.
 */
#include "report/ReportPages.h"

#include <algorithm>
#include <QStringList>
#include <cstdint>
#include <string>

#include "app/TForm1.h"
#include "common/CommaToPoint.h"
#include "platform/GeneralNumberText.h"
#include "common/Numbers.h"
#include "data/TForm2.h"
#include "data/TForm3.h"
#include "files/TForm5.h"
#include "platform/DateTimeText.h"
#include "platform/ReportCanvas.h"

namespace {

// The grid, in dots of a 600-dpi page.
constexpr int LeftMargin = 500;
// Columns are offsets from the left margin; RightBlock, where the right-hand block of page 1
// starts, is an absolute position.
constexpr int ValueColumn = LeftMargin + 1500;
constexpr int TitlePosition = LeftMargin + 3200;
constexpr int RightBlock = 2500;
constexpr int RightValueColumn = RightBlock + 1500;
constexpr int FooterPosition = 2000;
// LineStep spaces ordinary text lines; RowStep, used for table rows at the smaller TableSize,
// packs them tighter.
constexpr int LineStep = 110;
constexpr int RowStep = 90;
constexpr int TextSize = 10;
constexpr int TableSize = 9;

constexpr int DescriptionLimit = 300;  // characters, a line break counting two
// Width of one printed piece of a description line: a 170-character line prints as pieces of 80,
// 80 and 10.
constexpr int DescriptionPiece = 80;
// Number of dashes in the separator that closes the header.
constexpr int SeparatorLength = 142;

// The print cursor of one page and the three moves that place every text.
class TPageGrid {
public:
    explicit TPageGrid(TReportCanvas& canvas) : canvas_(canvas) {}

    // The cursor moves before drawing, so the first NewLine of a page lands one step down (110
    // dots with LineStep), not at 0.
    void NewLine(int x, const QString& text)
    {
        cursor_ += step_;
        canvas_.TextOut(x, cursor_, text);
    }
    // Draws at the current cursor without moving it, so a value or further column sits beside what
    // the last NewLine placed.
    void SameLine(int x, const QString& text) { canvas_.TextOut(x, cursor_, text); }
    void BlankLine() { cursor_ += step_; }

    void Bold() { canvas_.SetBold(true); }
    void Regular() { canvas_.SetBold(false); }
    void FontSize(int points) { canvas_.SetFontSize(points); }
    // Affects only later NewLine and BlankLine calls; a body that switches to RowStep must set
    // LineStep back itself.
    void Step(int step) { step_ = step; }

    std::int32_t Cursor() const { return cursor_; }
    void SetCursor(std::int32_t cursor) { cursor_ = cursor; }

    // The footer stands gap + one line step below the cursor the body hands over.
    void Footer(std::int32_t from, int gap, int page)
    {
        // NewLine adds its own step, so the footer lands at from + gap + step: on page 1 that is
        // 220 dots below the body's cursor.
        cursor_ = from + gap;
        NewLine(FooterPosition, QStringLiteral("- page %1 of 3 -").arg(page));
    }

private:
    TReportCanvas& canvas_;
    std::int32_t cursor_ = 0;
    int step_ = LineStep;
};

QString WithPoints(const QString& text)
{
    // The text goes through a std::string because CommaToPoint works on one; it is read back as
    // UTF-8, the encoding toStdString wrote.
    std::string bytes = text.toStdString();
    CommaToPoint(bytes);
    return QString::fromStdString(bytes);
}

QString LampText(const TShape* lamp)
{
    // Only a silver lamp reads as off; any other brush colour prints "yes".
    return lamp->BrushColor() == clSilver ? QStringLiteral("no") : QStringLiteral("yes");
}

// The description's lines: at most its first 300 characters, split at every
// run of CR and LF, each line cut into pieces of 80 characters.
QStringList DescriptionLines(const QString& description)
{
    // left counts UTF-16 code units, so a character outside the Basic Multilingual Plane uses two
    // of the 300.
    QString text = description.left(DescriptionLimit);
    // Never keep half of a character that needs two code units.
    if (text.size() < description.size() && !text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);

    QStringList lines;
    auto addLine = [&lines](const QString& line) {
        qsizetype at = 0;
        // An empty line adds nothing, so blank lines and the empty line between a CR and its LF
        // never reach the page, and an empty description prints no lines at all.
        while (at < line.size()) {
            qsizetype length = std::min<qsizetype>(DescriptionPiece, line.size() - at);
            // A piece that would end on a high surrogate is cut one shorter so the pair moves
            // whole into the next piece; length > 1 keeps every piece non-empty, so the loop
            // always advances.
            if (at + length < line.size() && line[at + length - 1].isHighSurrogate() && length > 1)
                --length;
            lines << line.mid(at, length);
            at += length;
        }
    };
    QString line;
    for (const QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            addLine(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Flushes the text after the last line break.
    addLine(line);
    return lines;
}

void DrawPageHeader(TPageGrid& grid, const TReportClock& now)
{
    grid.Bold();
    grid.NewLine(LeftMargin, QStringLiteral("Location:"));
    grid.Regular();
    grid.NewLine(LeftMargin, Form5->Location());
    grid.BlankLine();
    grid.Bold();
    grid.NewLine(LeftMargin, QStringLiteral("Description:"));
    grid.Regular();
    for (const QString& line : DescriptionLines(Form5->Description()))
        grid.NewLine(LeftMargin, line);
    grid.BlankLine();
    grid.Bold();
    grid.NewLine(LeftMargin, QStringLiteral("Date / Time:"));
    grid.Regular();
    // The date and time share the label's line, and the program title sits further right on the
    // same line.
    grid.SameLine(ValueColumn, ReportDateTimeText(now()));
    grid.Bold();
    grid.SameLine(TitlePosition, QStringLiteral("Quadrelix v1.7"));
    grid.Regular();
    grid.NewLine(LeftMargin, QString(SeparatorLength, QLatin1Char('-')));
}

// A labelled value of page 1, read when its line is drawn.
struct TValueLine {
    // Value is a plain function pointer that the captureless lambdas in the tables below convert
    // to; it is only called when the line is drawn, so the page shows what the windows hold at
    // print time.
    const char* Label;
    QString (*Value)();
};

// The order of the entries is the order of the printed lines.
const TValueLine StateLines[] = {
    {"Firmware Revision:", [] { return Form2->edtFirmwareRev->Text(); }},
    {"Function:", [] { return Form2->edtFunction->Text(); }},
    {"Current State:", [] { return Form2->edtState->Text(); }},
    {"Current Angle [degree]:", [] { return WithPoints(Form1->CurrentAngle); }},
    {"Lock Angle [degree]:", [] { return WithPoints(Form2->edtLockAngle->Text()); }},
    {"Last Cycle Time [sec]:", [] { return WithPoints(Form2->edtTmeCycle->Text()); }},
    {"Number of Cycles:", [] { return Form2->edtCntCycles->Text(); }},
    {"Number of Overruns forward:", [] { return Form2->edtCntOverrunFrw->Text(); }},
    {"Number of Overruns backward:", [] { return Form2->edtCntOverrunBkw->Text(); }},
    {"Number of Abortions:", [] { return Form2->edtCntAborted->Text(); }},
    {"Last Stop Angle [degree]:", [] { return WithPoints(Form2->edtLastStopAngle->Text()); }},
    {"Last Brake Angle forward [degree]:", [] { return WithPoints(Form2->edtBrakeAngleFrw->Text()); }},
    {"Last Brake Angle backward [degree]", [] { return WithPoints(Form2->edtBrakeAngleBkw->Text()); }},
};

const TValueLine ErrorLines[] = {
    {"Error Common Fault:", [] { return LampText(Form2->shpErrCommonFault); }},
    {"Secure State:", [] { return LampText(Form2->shpErrSecureState); }},
    {"Sensor Defect:", [] { return LampText(Form2->shpErrSensor); }},
    {"Error Overrun forward:", [] { return LampText(Form2->shpErrOverrunFrw); }},
    {"Error Overrun backward:", [] { return LampText(Form2->shpErrOverrunBkw); }},
    {"wrong Direction forward:", [] { return LampText(Form2->shpErrWrongDirFrw); }},
    {"wrong Direction backward:", [] { return LampText(Form2->shpErrWrongDirBkw); }},
    {"Short Circuit at Output:", [] { return LampText(Form2->shpErrSC); }},
    {"Error Lock Angle Reserve:", [] { return LampText(Form2->shpErrLockAngleReserve); }},
    {"End of Lock Angle Reserve:", [] { return LampText(Form2->shpErrLockAngleEnd); }},
    {"Start Up:", [] { return LampText(Form2->shpErrStartup); }},
    {"Changed Sensor Position:", [] { return LampText(Form2->shpErrWrgStartAngle); }},
    {"Changed Rotary Mode:", [] { return LampText(Form2->shpErrWrgRotMode); }},
    {"Changed Rotary Direction:", [] { return LampText(Form2->shpErrWrgRotDir); }},
    {"Changed Lock Angle:", [] { return LampText(Form2->shpErrWrgLockAngle); }},
    {"Both Inputs On:", [] { return LampText(Form2->shpErrBothInputsOn); }},
};

const TValueLine InputLines[] = {
    {"Forward On:", [] { return LampText(Form2->shpInFrwOn); }},
    {"Backward On:", [] { return LampText(Form2->shpInBkwOn); }},
    {"Moving Slowly:", [] { return LampText(Form2->shpInMovSlowly); }},
    {"Forward Through:", [] { return LampText(Form2->shpInFrwThrough); }},
    {"Turn 2x Times:", [] { return LampText(Form2->shpInTurnTwoTimes); }},
    {"Turn Direction:", [] { return Form2->edtTurnDirection->Text(); }},
};

const TValueLine OutputLines[] = {
    {"Forward Start:", [] { return LampText(Form2->shpOutFrwStart); }},
    {"Backward Start:", [] { return LampText(Form2->shpOutBkwStart); }},
    {"Output Common Fault:", [] { return LampText(Form2->shpOutCommonFault); }},
    {"Output Warning Lock Angle Reserve:", [] { return LampText(Form2->shpOutWLockAngleRes); }},
    {"In Position:", [] { return LampText(Form2->shpOutInPosition); }},
    {"Output Overrun forward:", [] { return LampText(Form2->shpOutOverrunFrw); }},
    {"Output Overrun backward:", [] { return LampText(Form2->shpOutOverrunBkw); }},
    {"In Position forward:", [] { return LampText(Form2->shpOutPosFrw); }},
    {"In Position backward:", [] { return LampText(Form2->shpOutPosBkw); }},
    {"Target inside Lock Angle:", [] { return LampText(Form2->shpOutInsideLockAngle); }},
};

template <std::size_t N>
void DrawValueLines(TPageGrid& grid, const TValueLine (&lines)[N], int labelX, int valueX)
{
    for (const TValueLine& line : lines) {
        grid.NewLine(labelX, QString::fromLatin1(line.Label));
        grid.SameLine(valueX, line.Value());
    }
}

void DrawHeading(TPageGrid& grid, int x, const char* text)
{
    grid.Bold();
    grid.NewLine(x, QString::fromLatin1(text));
    grid.Regular();
}

// Page 1 body; hands back the right block's cursor, which lies below both blocks.
std::int32_t DrawStateBody(TPageGrid& grid)
{
    DrawValueLines(grid, StateLines, LeftMargin, ValueColumn);
    // blockTop is the cursor after the last state line: the errors on the left and the inputs and
    // outputs on the right both start one blank line below it.
    const std::int32_t blockTop = grid.Cursor();

    grid.BlankLine();
    DrawHeading(grid, LeftMargin, "Errors:");
    DrawValueLines(grid, ErrorLines, LeftMargin, ValueColumn);

    grid.SetCursor(blockTop);
    grid.BlankLine();
    DrawHeading(grid, RightBlock, "Inputs:");
    DrawValueLines(grid, InputLines, RightBlock, RightValueColumn);
    grid.BlankLine();
    DrawHeading(grid, RightBlock, "Outputs:");
    DrawValueLines(grid, OutputLines, RightBlock, RightValueColumn);
    // The right block takes 20 steps below blockTop (2 blanks, 2 headings, 6 inputs, 10 outputs)
    // against 18 on the left (1 blank, 1 heading, 16 errors), so its cursor is the lower of the
    // two.
    return grid.Cursor();
}

QString AngleText(const TPointSeries* series, int i) { return WithPoints(GeneralNumberText(series->YValue(i))); }

// Page 2 body; hands back the cursor of the last table row.
std::int32_t DrawStatisticBody(TPageGrid& grid)
{
    struct TColumn {
        const char* Heading;
        int X;
        // A member pointer picks each column's series from Form3, so one loop draws all four
        // columns.
        TPointSeries* TForm3::*Series;
    };
    static constexpr TColumn Columns[] = {
        {"Brake Angle backward", LeftMargin + 400, &TForm3::BrakeBkw},
        {"Stop Angle backward", LeftMargin + 1300, &TForm3::StopBkw},
        {"Stop Angle forward", LeftMargin + 2150, &TForm3::StopFrw},
        {"Brake Angle forward", LeftMargin + 2950, &TForm3::BrakeFrw},
    };

    DrawHeading(grid, LeftMargin, "Statistic:");
    grid.BlankLine();
    // The heading row is still reached with LineStep; only the rows after it use RowStep.
    grid.FontSize(TableSize);
    grid.Bold();
    grid.NewLine(LeftMargin, QStringLiteral("Number"));
    for (const TColumn& column : Columns)
        grid.SameLine(column.X, QString::fromLatin1(column.Heading));
    grid.Regular();
    grid.Step(RowStep);
    for (int i = 0; i < AngleRowCount; ++i) {
        // The row number is padded to three digits by FormatInt and set 50 dots in from the
        // margin.
        grid.NewLine(LeftMargin + 50, QString::fromStdString(FormatInt(i, 3)));
        for (const TColumn& column : Columns)
            grid.SameLine(column.X, AngleText(Form3->*column.Series, i));
    }
    const std::int32_t lastRow = grid.Cursor();
    // Font and step go back to TextSize and LineStep before returning, because the footer is drawn
    // after this body returns.
    grid.FontSize(TextSize);
    grid.Step(LineStep);
    return lastRow;
}

// Page 3 body; hands back the cursor of the right column's last row.
std::int32_t DrawCycleTimesBody(TPageGrid& grid)
{
    DrawHeading(grid, LeftMargin, "Cycle Times:");
    grid.BlankLine();
    grid.FontSize(TableSize);
    grid.Bold();
    grid.NewLine(LeftMargin, QStringLiteral("Time Slot"));
    grid.SameLine(LeftMargin + 2000, QStringLiteral("Time Slot"));
    grid.SameLine(LeftMargin + 1000, QStringLiteral("Number of Hits"));
    grid.SameLine(LeftMargin + 3000, QStringLiteral("Number of Hits"));
    grid.Regular();
    grid.Step(RowStep);

    // columnTop is the heading row; each column's first slot lands one RowStep below it.
    const std::int32_t columnTop = grid.Cursor();
    int offset = 0;
    for (int slot = 0; slot < CycleSlotCount; ++slot) {
        grid.NewLine(LeftMargin + offset, QString::fromStdString(CycleSlotLabel(slot, TSlotLabel::Written)));
        grid.SameLine(LeftMargin + 1000 + offset, QString::fromStdString(Form3->SlotCountText(slot)));
        // Slots 0 to 43 in the left column, the rest in the right one.
        if (slot == CycleSlotCount / 2) {
            grid.SetCursor(columnTop);
            offset = 2000;
        }
    }
    // The left column holds CycleSlotCount / 2 + 1 rows, at least as many as the right, so this
    // cursor from the right column can lie above the left column's end; the footer's larger gap of
    // 330 is added to it.
    const std::int32_t lastRow = grid.Cursor();
    grid.FontSize(TextSize);
    grid.Step(LineStep);
    return lastRow;
}

}  // namespace

QString ReportDateTimeText(const QDateTime& moment)
{
    // Date and time text from DateToStr and TimeToStr, joined by " / ".
    return DateToStr(moment.date()) + QStringLiteral(" / ") + TimeToStr(moment.time());
}

void DrawReportPages(TReportCanvas& canvas, const TReportClock& now)
{
    {
        // Each page builds its own grid, so the cursor starts again at 0 with LineStep on every
        // page.
        TPageGrid grid(canvas);
        DrawPageHeader(grid, now);
        grid.Footer(DrawStateBody(grid), 110, 1);
    }
    // NewPage only comes between pages; starting and ending the job is left to the caller.
    canvas.NewPage();
    {
        TPageGrid grid(canvas);
        DrawPageHeader(grid, now);
        grid.Footer(DrawStatisticBody(grid), 110, 2);
    }
    canvas.NewPage();
    {
        TPageGrid grid(canvas);
        DrawPageHeader(grid, now);
        grid.Footer(DrawCycleTimesBody(grid), 330, 3);
    }
}
