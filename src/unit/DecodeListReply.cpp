/*
 * Decodes the reply to one of ten list requests, numbered from 1, into the unit record: each
 * non-empty line carries one number, and its position in the list decides which field it fills and
 * how it is scaled. DecodeListReply turns commas into points, walks exactly as many lines as the
 * kind has, and passes each number to WriteField, which dispatches by kind to the angle,
 * cycle-count, output, error, input, control or diagnosis writers. Each angle row and histogram
 * slot written is also marked in Reached.
 */
#include "unit/DecodeListReply.h"

#include <array>
#include <string>

#include "common/CommaToPoint.h"
#include "common/Numbers.h"
#include "unit/CodeTables.h"

namespace {

// Indexed by kind minus 1. Each count bounds the position p handed to the writers, whose lamp
// tables hold 10, 16 and 6 entries.
constexpr std::array<int, 10> kLineCounts = {
    AngleRowCount, AngleRowCount, AngleRowCount, AngleRowCount, CycleSlotCount, 10, 16, 6, 6, 5};

// Walks the lines of a reply: any run of CR and LF separates two lines, so
// empty lines never count as values.
class TLineWalk {
public:
    explicit TLineWalk(const char* text) : p_(text) {}

    bool Next(std::string_view& line)
    {
        // Skipping every CR and LF first means CR LF pairs and blank lines never give an empty
        // line.
        while (*p_ == '\r' || *p_ == '\n')
            ++p_;
        // The text must end in a NUL; reaching it means there are no more lines.
        if (*p_ == '\0')
            return false;
        const char* start = p_;
        while (*p_ != '\0' && *p_ != '\r' && *p_ != '\n')
            ++p_;
        // The view points into the caller's buffer and is valid only while that buffer is.
        line = std::string_view(start, std::size_t(p_ - start));
        return true;
    }

private:
    const char* p_;
};

// Where a field of a list lands in the record.
struct TSink {
    TUnitData& Data;
    std::string_view Separator;

    void Text(std::string TUnitData::*member, std::string text) { SetText(Data, member, std::move(text)); }
    void Lamp(bool TUnitData::*member, bool lit) { SetLamp(Data, member, lit); }

    // A flag lights its lamp only when it is exactly 1 after truncation.
    void Flag(bool TUnitData::*member, double number) { Lamp(member, TruncToInt32(number) == 1); }

    // The counters keep any fraction the unit sends, in the user's notation.
    std::string Counter(double number) const { return GeneralNumberText(number, Separator); }
};

using D = TUnitData;

void WriteAngle(TSink& sink, unsigned kind, int p, double number)
{
    // The default covers ListBrakeAnglesBkw, the only angle kind the switch does not name.
    TAngleList list = alBrakeBkw;
    switch (kind) {
    case ListStopAnglesFrw: list = alStopFrw; break;
    case ListBrakeAnglesFrw: list = alBrakeFrw; break;
    case ListStopAnglesBkw: list = alStopBkw; break;
    default: break;
    }
    // Angles arrive in tenths: 123 is stored as 12.3.
    sink.Data.Angles[list][std::size_t(p)] = number * 0.1;
    sink.Data.Reached.Angles[list].set(std::size_t(p));
}

void WriteOutput(TSink& sink, int p, double number)
{
    static constexpr std::array<bool D::*, 10> lamps = {
        &D::shpOutFrwStart,   &D::shpOutBkwStart,   &D::shpOutCommonFault, &D::shpOutWLockAngleRes,
        &D::shpOutInPosition, &D::shpOutOverrunFrw, &D::shpOutOverrunBkw,  &D::shpOutPosFrw,
        &D::shpOutPosBkw,     &D::shpOutInsideLockAngle};
    // p indexes the 10-entry table directly.
    sink.Flag(lamps[std::size_t(p)], number);
}

void WriteError(TSink& sink, int p, double number)
{
    // Position 14 carries nothing the windows show.
    static constexpr std::array<bool D::*, 16> lamps = {
        &D::shpErrCommonFault,   &D::shpErrSensor,     &D::shpErrWrongDirFrw,      &D::shpErrWrongDirBkw,
        &D::shpErrOverrunFrw,    &D::shpErrOverrunBkw, &D::shpErrSC,               &D::shpErrLockAngleReserve,
        &D::shpErrLockAngleEnd,  &D::shpErrStartup,    &D::shpErrWrgStartAngle,    &D::shpErrWrgRotMode,
        &D::shpErrWrgRotDir,     &D::shpErrWrgLockAngle, nullptr,                  &D::shpErrBothInputsOn};
    // The null entry at position 14 is skipped, so that number is read but stored nowhere.
    if (bool D::*lamp = lamps[std::size_t(p)])
        sink.Flag(lamp, number);
}

void WriteInput(TSink& sink, int p, double number)
{
    // Position 4 is a direction text, not a lamp; returning here keeps the null table entry at
    // index 4 from being used.
    if (p == 4) {
        sink.Text(&D::edtTurnDirection, TruncToInt32(number) == 1 ? "right" : "left");
        return;
    }
    static constexpr std::array<bool D::*, 6> lamps = {&D::shpInFrwOn,      &D::shpInBkwOn, &D::shpInMovSlowly,
                                                       &D::shpInFrwThrough, nullptr,        &D::shpInTurnTwoTimes};
    sink.Flag(lamps[std::size_t(p)], number);
}

void WriteControl(TSink& sink, int p, double number)
{
    switch (p) {
    // The lock angle counts in steps of 0.2, so 45 becomes "9.0"; the other three angles count in
    // tenths, so 123 becomes "12.3".
    case 0: sink.Text(&D::edtLockAngle, FormatFixed(number * 0.2, 1)); break;
    case 1: sink.Text(&D::edtLastStopAngle, FormatFixed(number * 0.1, 1)); break;
    case 2: sink.Text(&D::edtBrakeAngleFrw, FormatFixed(number * 0.1, 1)); break;
    case 3: sink.Text(&D::edtBrakeAngleBkw, FormatFixed(number * 0.1, 1)); break;
    case 4: {
        // One code both sets the secure state lamp (lit only for 16) and picks the state text; a
        // code without a text clears the field.
        const std::int32_t code = TruncToInt32(number);
        sink.Lamp(&D::shpErrSecureState, code == SecureStateCode);
        sink.Text(&D::edtState, StateCodeText(code));
        break;
    }
    // Position 5 is the function code; an unknown code reads "undefined".
    default: sink.Text(&D::edtFunction, FunctionCodeEntry(TruncToInt32(number)).Text); break;
    }
}

void WriteDiagnosis(TSink& sink, int p, double number)
{
    // Only the cycle time is scaled.
    switch (p) {
    case 0: sink.Text(&D::edtCntCycles, sink.Counter(number)); break;
    case 1: sink.Text(&D::edtCntOverrunFrw, sink.Counter(number)); break;
    case 2: sink.Text(&D::edtCntOverrunBkw, sink.Counter(number)); break;
    case 3: sink.Text(&D::edtCntAborted, sink.Counter(number)); break;
    // The cycle time counts in units of 0.0001, so 15000 becomes "1.500".
    default: sink.Text(&D::edtTmeCycle, FormatFixed(number * 0.0001, 3)); break;
    }
}

void WriteField(TSink& sink, unsigned kind, int p, double number)
{
    switch (kind) {
    case ListStopAnglesFrw:
    case ListBrakeAnglesFrw:
    case ListStopAnglesBkw:
    case ListBrakeAnglesBkw: WriteAngle(sink, kind, p, number); break;
    case ListCycleTimes:
        // The count is truncated to an integer, and the slot is marked as reached.
        sink.Data.CycleCounts[std::size_t(p)] = TruncToInt32(number);
        sink.Data.Reached.Slots.set(std::size_t(p));
        break;
    case ListOutputs: WriteOutput(sink, p, number); break;
    case ListErrors: WriteError(sink, p, number); break;
    case ListInputs: WriteInput(sink, p, number); break;
    case ListControl: WriteControl(sink, p, number); break;
    default: WriteDiagnosis(sink, p, number); break;
    }
}

}  // namespace

int ListLineCount(unsigned kind)
{
    if (kind < 1 || kind > kLineCounts.size())
        return 0;
    return kLineCounts[kind - 1];
}

bool DecodeListReply(char* reply, unsigned kind, TUnitData& data, std::string_view decimalSeparator)
{
    // The reply is changed in place: every comma becomes a point before the numbers are read.
    CommaToPoint(reply);
    const int lines = ListLineCount(kind);
    // An unknown kind has nothing to read and counts as success, leaving the record untouched.
    if (lines == 0)
        return true;
    if (!reply)
        return false;

    TSink sink{data, decimalSeparator};
    TLineWalk walk(reply);
    // Fields are stored as they are read, so a reply that runs short returns false with its
    // earlier fields already written.
    for (int p = 0; p < lines; ++p) {
        std::string_view line;
        if (!walk.Next(line))
            return false;
        // Lines after the last counted one are never looked at.
        WriteField(sink, kind, p, ReadNumber(line));
    }
    return true;
}
