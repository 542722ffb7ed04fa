/*
 * Decodes one list reply from the unit, a text holding one number per line, and writes each value
 * into the State window (Form2) or the Statistic window (Form3). DecodeListReply first turns
 * decimal commas into points, then asks ListLineCount how many lines the kind needs and walks them
 * with TLineWalk. WriteField picks a writer by kind and passes the line's position p, which
 * selects the chart point, table row, lamp or box. Angle and timing values arrive as whole units
 * and are scaled before display. Writing stops at the first missing line or failing write, and the
 * values already written stay.
 */
#include "data/DecodeListReply.h"

#include <array>
#include <exception>
#include <string_view>

#include "common/CommaToPoint.h"
#include "platform/GeneralNumberText.h"
#include "common/Numbers.h"
#include "unit/CodeTables.h"
#include "data/TForm2.h"
#include "data/TForm3.h"

namespace {

// Walks the lines of a reply: any run of CR and LF separates two lines, so
// empty lines never count as values.
class TLineWalk {
public:
    explicit TLineWalk(const char* text) : p_(text) {}

    // Leading separators are skipped first, so the reply "\r\n5\r\n\r\n7" yields "5" and then "7".
    // It returns false only at the terminator, and then line is left unchanged.
    bool Next(std::string_view& line)
    {
        while (*p_ == '\r' || *p_ == '\n')
            ++p_;
        if (*p_ == '\0')
            return false;
        const char* start = p_;
        while (*p_ != '\0' && *p_ != '\r' && *p_ != '\n')
            ++p_;
        // The view points into the reply buffer itself, so it stays valid only while that buffer
        // is unchanged.
        line = std::string_view(start, std::size_t(p_ - start));
        return true;
    }

private:
    const char* p_;
};

QString Fixed(double value, int decimals, int width = 0)
{
    return QString::fromStdString(FormatFixed(value, decimals, width));
}

// Only a flag of exactly 1 lights the lamp; any other value, such as 0, 2 or -1, turns it silver.
void SetLamp(TShape* lamp, std::int32_t flag, TColor lit) { lamp->SetBrushColor(flag == 1 ? lit : clSilver); }

// The four angle kinds share this writer: kind picks the chart series and the ListView1 sub-item
// column, and p is both the point index and the row.
void WriteAngle(unsigned kind, int p, double number)
{
    TPointSeries* series = nullptr;
    int column = 0;
    switch (kind) {
    case ListStopAnglesFrw:
        series = Form3->StopFrw;
        column = 2;
        break;
    case ListBrakeAnglesFrw:
        series = Form3->BrakeFrw;
        column = 3;
        break;
    case ListStopAnglesBkw:
        series = Form3->StopBkw;
        column = 1;
        break;
    default:
        series = Form3->BrakeBkw;
        column = 0;
        break;
    }
    // The unit sends tenths of a degree, so 123 becomes 12.3, written with one decimal in width 5.
    const double v = number * 0.1;
    series->SetYValue(p, v);
    Form3->ListView1->SetSubItem(p, column, Fixed(v, 1, 5));
}

void WriteOutput(int p, std::int32_t flag)
{
    TForm2& f = *Form2;
    const std::array<TShape*, 10> lamps = {
        f.shpOutFrwStart,   f.shpOutBkwStart,   f.shpOutCommonFault, f.shpOutWLockAngleRes, f.shpOutInPosition,
        f.shpOutOverrunFrw, f.shpOutOverrunBkw, f.shpOutPosFrw,      f.shpOutPosBkw,        f.shpOutInsideLockAngle};
    // Positions 2, 3, 5 and 6 (common fault, lock angle reserve warning, overrun forward, overrun
    // backward) light red; every other output lights yellow.
    const bool fault = p == 2 || p == 3 || p == 5 || p == 6;
    // at() throws std::out_of_range for any p above 9, and DecodeListReply catches that and
    // returns false.
    SetLamp(lamps.at(std::size_t(p)), flag, fault ? clRed : clYellow);
}

void WriteError(int p, std::int32_t flag)
{
    TForm2& f = *Form2;
    // Position 14 carries nothing the windows show.
    const std::array<TShape*, 16> lamps = {
        f.shpErrCommonFault,   f.shpErrSensor,     f.shpErrWrongDirFrw,      f.shpErrWrongDirBkw,  f.shpErrOverrunFrw,
        f.shpErrOverrunBkw,    f.shpErrSC,         f.shpErrLockAngleReserve, f.shpErrLockAngleEnd, f.shpErrStartup,
        f.shpErrWrgStartAngle, f.shpErrWrgRotMode, f.shpErrWrgRotDir,        f.shpErrWrgLockAngle, nullptr,
        f.shpErrBothInputsOn};
    // Null entries skip the write, so the line at position 14 is read but changes nothing.
    if (TShape* lamp = lamps.at(std::size_t(p)))
        SetLamp(lamp, flag, clRed);
}

void WriteInput(int p, std::int32_t flag)
{
    TForm2& f = *Form2;
    // Position 4 is the turn direction text, not a lamp: flag 1 reads "right" and anything else
    // "left". Its slot in lamps is therefore null and never used.
    if (p == 4) {
        f.edtTurnDirection->SetText(flag == 1 ? QStringLiteral("right") : QStringLiteral("left"));
        return;
    }
    const std::array<TShape*, 6> lamps = {f.shpInFrwOn,      f.shpInBkwOn, f.shpInMovSlowly,
                                          f.shpInFrwThrough, nullptr,      f.shpInTurnTwoTimes};
    SetLamp(lamps.at(std::size_t(p)), flag, clYellow);
}

void WriteControl(int p, double number)
{
    TForm2& f = *Form2;
    switch (p) {
    // The lock angle arrives in fifths of a degree (50 gives 10.0); the other angles arrive in
    // tenths (50 gives 5.0).
    case 0: f.edtLockAngle->SetText(Fixed(number * 0.2, 1)); break;
    case 1: f.edtLastStopAngle->SetText(Fixed(number * 0.1, 1)); break;
    case 2: f.edtBrakeAngleFrw->SetText(Fixed(number * 0.1, 1)); break;
    case 3: f.edtBrakeAngleBkw->SetText(Fixed(number * 0.1, 1)); break;
    case 4: {
        // The state is used as a whole number, and a code equal to SecureStateCode also lights the
        // Secure State lamp red.
        const std::int32_t code = TruncToInt32(number);
        f.shpErrSecureState->SetBrushColor(code == SecureStateCode ? clRed : clSilver);
        f.edtState->SetText(QString::fromStdString(StateCodeText(code)));
        break;
    }
    // Position 5, and any later one, is the function text, painted in its entry's colour.
    default: {
        const TFunctionCode entry = FunctionCodeEntry(TruncToInt32(number));
        f.edtFunction->SetText(QString::fromUtf8(entry.Text));
        f.edtFunction->SetColor(entry.Color);
        break;
    }
    }
}

void WriteDiagnosis(int p, double number)
{
    TForm2& f = *Form2;
    // The counters keep any fraction the unit sends; only the cycle time is scaled.
    switch (p) {
    case 0: f.edtCntCycles->SetText(GeneralNumberText(number)); break;
    case 1: f.edtCntOverrunFrw->SetText(GeneralNumberText(number)); break;
    case 2: f.edtCntOverrunBkw->SetText(GeneralNumberText(number)); break;
    case 3: f.edtCntAborted->SetText(GeneralNumberText(number)); break;
    // Position 4 and beyond is the cycle time, sent in units of 0.0001 s; 12340 reads 1.234 with
    // three decimals.
    default: f.edtTmeCycle->SetText(Fixed(number * 0.0001, 3)); break;
    }
}

void WriteField(unsigned kind, int p, double number)
{
    switch (kind) {
    case ListStopAnglesFrw:
    case ListBrakeAnglesFrw:
    case ListStopAnglesBkw:
    case ListBrakeAnglesBkw: WriteAngle(kind, p, number); break;
    case ListCycleTimes:
        // Cycle-time counts go into sub-item 0 of row p as whole numbers in width 6.
        Form3->ListView2->SetSubItem(p, 0, QString::fromStdString(FormatInt(TruncToInt32(number), 6)));
        break;
    case ListOutputs: WriteOutput(p, TruncToInt32(number)); break;
    case ListErrors: WriteError(p, TruncToInt32(number)); break;
    case ListInputs: WriteInput(p, TruncToInt32(number)); break;
    case ListControl: WriteControl(p, number); break;
    // Any kind not named above falls through to the diagnosis writer.
    default: WriteDiagnosis(p, number); break;
    }
}

}  // namespace

bool DecodeListReply(char* reply, unsigned kind)
{
    // Commas are turned into points in place first, so every line that ReadNumber sees uses a
    // decimal point.
    CommaToPoint(reply);
    const int lines = ListLineCount(kind);
    // A kind with no lines counts as decoded, even before the windows exist.
    if (lines == 0)
        return true;
    if (!reply || !Form2 || !Form3)
        return false;

    TLineWalk walk(reply);
    try {
        // Exactly the first lines values are read, and any extra lines are ignored. For example, a
        // kind needing 6 lines given a 4-line reply writes positions 0 to 3 and returns false.
        for (int p = 0; p < lines; ++p) {
            std::string_view line;
            if (!walk.Next(line))
                return false;
            WriteField(kind, p, ReadNumber(line));
        }
    } catch (const std::exception&) {
        // A view refused a write; what was written before stays.
        return false;
    }
    return true;
}
