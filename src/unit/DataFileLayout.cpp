/*
 * Holds the one table of the data file's 45 labelled State lines, in file order, which composing
 * and reading both walk. Each row pairs a label with a member pointer into TUnitData: a text
 * member for the text-like kinds or a lamp member for flags, the other pointer left null. Two
 * constexpr helpers build the common Text and Flag shapes, so most rows fit on one line; the two
 * rows of other kinds are written out in full.
 */
#include "unit/DataFile.h"

namespace {

using D = TUnitData;
using K = TStateLineKind;

// A text row never has a lamp pointer; commaToPoint is set for the angle and time fields, so a ","
// in them is written as ".".
constexpr TStateLine Text(const char* label, std::string D::*text, bool commaToPoint = false)
{
    return TStateLine{label, K::Text, text, nullptr, commaToPoint};
}

// A flag row has no text pointer and no comma conversion: its value is only "yes" or "no".
constexpr TStateLine Flag(const char* label, bool D::*lamp) { return TStateLine{label, K::Flag, nullptr, lamp, false}; }

// The reader takes the first row whose label begins the line, so the closing colon keeps "In
// Position:" apart from "In Position forward:". Rows that share a text member, or whose order
// changes, change the file layout for both writing and reading.
constexpr std::array<TStateLine, StateLineCount> kStateLines = {{
    {"Firmware Revision:", K::FirmwareRevision, &D::edtFirmwareRev, nullptr, false},
    Text("Function:", &D::edtFunction),
    Text("Current State:", &D::edtState),
    {"Current Angle:", K::CurrentAngle, &D::CurrentAngle, nullptr, true},
    Text("Lock Angle:", &D::edtLockAngle, true),
    Text("Last Cycle Time:", &D::edtTmeCycle, true),
    Text("Number of Cycles:", &D::edtCntCycles),
    Text("Number of Overruns forward:", &D::edtCntOverrunFrw),
    Text("Number of Overruns backward:", &D::edtCntOverrunBkw),
    Text("Number of Abortions:", &D::edtCntAborted),
    Text("Last Stop Angle:", &D::edtLastStopAngle, true),
    Text("Last Brake Angle forward:", &D::edtBrakeAngleFrw, true),
    Text("Last Brake Angle backward:", &D::edtBrakeAngleBkw, true),
    Flag("Error Common Fault:", &D::shpErrCommonFault),
    Flag("Secure State:", &D::shpErrSecureState),
    Flag("Sensor Defect:", &D::shpErrSensor),
    Flag("Error Overrun forward:", &D::shpErrOverrunFrw),
    Flag("Error Overrun backward:", &D::shpErrOverrunBkw),
    Flag("wrong Direction forward:", &D::shpErrWrongDirFrw),
    Flag("wrong Direction backward:", &D::shpErrWrongDirBkw),
    Flag("Short Circuit at Output:", &D::shpErrSC),
    Flag("Error Lock Angle Reserve:", &D::shpErrLockAngleReserve),
    Flag("End of Lock Angle Reserve:", &D::shpErrLockAngleEnd),
    Flag("Start Up:", &D::shpErrStartup),
    Flag("Changed Sensor Position:", &D::shpErrWrgStartAngle),
    Flag("Changed Rotary Mode:", &D::shpErrWrgRotMode),
    Flag("Changed Rotary Direction:", &D::shpErrWrgRotDir),
    Flag("Changed Lock Angle:", &D::shpErrWrgLockAngle),
    Flag("Both Inputs On:", &D::shpErrBothInputsOn),
    Flag("Forward On:", &D::shpInFrwOn),
    Flag("Backward On:", &D::shpInBkwOn),
    Flag("Moving Slowly:", &D::shpInMovSlowly),
    Flag("Forward Through:", &D::shpInFrwThrough),
    Flag("Turn 2x Times:", &D::shpInTurnTwoTimes),
    Text("Turn Direction:", &D::edtTurnDirection),
    Flag("Forward Start:", &D::shpOutFrwStart),
    Flag("Backward Start:", &D::shpOutBkwStart),
    Flag("Output Common Fault:", &D::shpOutCommonFault),
    Flag("Output Warning Lock Angle Reserve:", &D::shpOutWLockAngleRes),
    Flag("In Position:", &D::shpOutInPosition),
    Flag("Output Overrun forward:", &D::shpOutOverrunFrw),
    Flag("Output Overrun backward:", &D::shpOutOverrunBkw),
    Flag("In Position forward:", &D::shpOutPosFrw),
    Flag("In Position backward:", &D::shpOutPosBkw),
    Flag("Target inside Lock Angle:", &D::shpOutInsideLockAngle),
}};

}  // namespace

// The table is a static constant, so the returned reference stays valid for the whole run.
const std::array<TStateLine, StateLineCount>& StateLines() { return kStateLines; }
