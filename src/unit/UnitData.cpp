/*
 * Defines the tables that name each text field, lamp and angle list of a record, the cell texts of
 * its lists, and the setters that keep a record's Reached marks in step with its values. Bit i of
 * Reached.Texts or Reached.Lamps stands for entry i of kTextFields or kLampFields, which SetText
 * and SetLamp find by comparing member pointers. A field written directly, without these setters,
 * keeps its reached mark unchanged.
 */
#include "unit/UnitData.h"

#include "common/Numbers.h"

// Marks the whole record reached, including the three texts that have no table entry.
void TUnitReach::SetAll()
{
    Texts.set();
    Lamps.set();
    for (auto& list : Angles)
        list.set();
    Slots.set();
    CurrentAngle = Location = Description = true;
}

// False only when every bit and every flag is clear.
bool TUnitReach::Any() const
{
    bool any = Texts.any() || Lamps.any() || Slots.any() || CurrentAngle || Location || Description;
    for (const auto& list : Angles)
        any = any || list.any();
    return any;
}

namespace {

using D = TUnitData;

// Each entry holds three names and the member pointer; the order fixes the entry's bit in
// Reached.Texts, so reordering changes which bit a field sets. CurrentAngle, Location and
// Description are absent and have flags of their own.
constexpr std::array<TTextField, TextFieldCount> kTextFields = {{
    {"function", "edtFunction", "Function", &D::edtFunction},
    {"state", "edtState", "Current State", &D::edtState},
    {"lock_angle", "edtLockAngle", "Lock Angle", &D::edtLockAngle},
    {"cycle_time", "edtTmeCycle", "Cycle Time", &D::edtTmeCycle},
    {"cycles", "edtCntCycles", "Number of Cycles", &D::edtCntCycles},
    {"overruns_forward", "edtCntOverrunFrw", "Number of Overruns forward", &D::edtCntOverrunFrw},
    {"overruns_backward", "edtCntOverrunBkw", "Number of Overruns backward", &D::edtCntOverrunBkw},
    {"abortions", "edtCntAborted", "Number of Abortions", &D::edtCntAborted},
    {"last_stop_angle", "edtLastStopAngle", "Last Stop Angle", &D::edtLastStopAngle},
    {"brake_angle_forward", "edtBrakeAngleFrw", "Current Brake Angle forward", &D::edtBrakeAngleFrw},
    {"brake_angle_backward", "edtBrakeAngleBkw", "Current Brake Angle backward", &D::edtBrakeAngleBkw},
    {"turn_direction", "edtTurnDirection", "Turn Direction", &D::edtTurnDirection},
    {"firmware_revision", "edtFirmwareRev", "Firmware Revision", &D::edtFirmwareRev},
}};

// Group names shared by the lamp entries.
constexpr const char* kErr = "Error State";
constexpr const char* kIn = "Inputs";
constexpr const char* kOut = "Outputs";

// The order fixes each lamp's bit in Reached.Lamps; each entry has three names, its group, member,
// colour and a final flag, set only for common fault, secure state, sensor defect and short
// circuit of the error group.
constexpr std::array<TLampField, LampCount> kLampFields = {{
    {"common_fault", "shpErrCommonFault", "Common Fault", kErr, &D::shpErrCommonFault, clRed, true},
    {"secure_state", "shpErrSecureState", "Secure State", kErr, &D::shpErrSecureState, clRed, true},
    {"sensor_defect", "shpErrSensor", "Sensor Defect", kErr, &D::shpErrSensor, clRed, true},
    {"overrun_forward", "shpErrOverrunFrw", "Overrun forward", kErr, &D::shpErrOverrunFrw, clRed, false},
    {"overrun_backward", "shpErrOverrunBkw", "Overrun backward", kErr, &D::shpErrOverrunBkw, clRed, false},
    {"wrong_direction_forward", "shpErrWrongDirFrw", "wrong Direction forward", kErr, &D::shpErrWrongDirFrw, clRed,
     false},
    {"wrong_direction_backward", "shpErrWrongDirBkw", "wrong Direction backward", kErr, &D::shpErrWrongDirBkw, clRed,
     false},
    {"short_circuit", "shpErrSC", "Short Circuit at Output", kErr, &D::shpErrSC, clRed, true},
    {"lock_angle_reserve", "shpErrLockAngleReserve", "Lock Angle Reserve", kErr, &D::shpErrLockAngleReserve, clRed,
     false},
    {"lock_angle_reserve_end", "shpErrLockAngleEnd", "End of Lock Angle Reserve", kErr, &D::shpErrLockAngleEnd, clRed,
     false},
    {"start_up", "shpErrStartup", "Start Up", kErr, &D::shpErrStartup, clRed, false},
    {"changed_sensor_position", "shpErrWrgStartAngle", "Changed Sensor Position", kErr, &D::shpErrWrgStartAngle, clRed,
     false},
    {"changed_rotary_mode", "shpErrWrgRotMode", "Changed Rotary Mode", kErr, &D::shpErrWrgRotMode, clRed, false},
    {"changed_rotary_direction", "shpErrWrgRotDir", "Changed Rotary Direction", kErr, &D::shpErrWrgRotDir, clRed,
     false},
    {"changed_lock_angle", "shpErrWrgLockAngle", "Changed Lock Angle", kErr, &D::shpErrWrgLockAngle, clRed, false},
    {"both_inputs_on", "shpErrBothInputsOn", "Both Inputs On", kErr, &D::shpErrBothInputsOn, clRed, false},
    {"in_forward_on", "shpInFrwOn", "Forward On", kIn, &D::shpInFrwOn, clYellow, false},
    {"in_backward_on", "shpInBkwOn", "Backward On", kIn, &D::shpInBkwOn, clYellow, false},
    {"in_moving_slowly", "shpInMovSlowly", "Moving Slowly", kIn, &D::shpInMovSlowly, clYellow, false},
    {"in_forward_through", "shpInFrwThrough", "Forward Through", kIn, &D::shpInFrwThrough, clYellow, false},
    {"in_turn_two_times", "shpInTurnTwoTimes", "Turn 2x Times", kIn, &D::shpInTurnTwoTimes, clYellow, false},
    {"out_forward_start", "shpOutFrwStart", "Forward Start", kOut, &D::shpOutFrwStart, clYellow, false},
    {"out_backward_start", "shpOutBkwStart", "Backward Start", kOut, &D::shpOutBkwStart, clYellow, false},
    {"out_common_fault", "shpOutCommonFault", "Common Fault", kOut, &D::shpOutCommonFault, clRed, false},
    {"out_warning_lock_angle_reserve", "shpOutWLockAngleRes", "Warning Lock Angle Reserve", kOut,
     &D::shpOutWLockAngleRes, clRed, false},
    {"out_in_position", "shpOutInPosition", "In Position", kOut, &D::shpOutInPosition, clYellow, false},
    {"out_overrun_forward", "shpOutOverrunFrw", "Overrun forward", kOut, &D::shpOutOverrunFrw, clRed, false},
    {"out_overrun_backward", "shpOutOverrunBkw", "Overrun backward", kOut, &D::shpOutOverrunBkw, clRed, false},
    {"out_in_position_forward", "shpOutPosFrw", "In Position forward", kOut, &D::shpOutPosFrw, clYellow, false},
    {"out_in_position_backward", "shpOutPosBkw", "In Position backward", kOut, &D::shpOutPosBkw, clYellow, false},
    {"out_target_inside_lock_angle", "shpOutInsideLockAngle", "Target inside Lock Angle", kOut,
     &D::shpOutInsideLockAngle, clYellow, false},
}};

constexpr std::array<TAngleListInfo, AngleListCount> kAngleLists = {{
    {"brake_angles_backward", "BrakeBkw", "Brake Angle backward"},
    {"stop_angles_backward", "StopBkw", "Stop Angle backward"},
    {"stop_angles_forward", "StopFrw", "Stop Angle forward"},
    {"brake_angles_forward", "BrakeFrw", "Brake Angle forward"},
}};

}  // namespace

// The tables are handed out by reference; they are constants of this file and live for the whole
// program.
const std::array<TTextField, TextFieldCount>& TextFields() { return kTextFields; }
const std::array<TLampField, LampCount>& LampFields() { return kLampFields; }
const std::array<TAngleListInfo, AngleListCount>& AngleLists() { return kAngleLists; }

std::string AngleCellText(double angle) { return FormatFixed(angle, 1, 5); }
std::string SlotCountCellText(std::int32_t count) { return FormatInt(count, 6); }

// Stores the text, then marks what it reached: the three texts outside the table by their own
// flags, a table text by its index; a member found in neither only gets its value.
void SetText(TUnitData& data, std::string TUnitData::*member, std::string text)
{
    data.*member = std::move(text);
    if (member == &TUnitData::CurrentAngle)
        data.Reached.CurrentAngle = true;
    else if (member == &TUnitData::Location)
        data.Reached.Location = true;
    else if (member == &TUnitData::Description)
        data.Reached.Description = true;
    // Every member appears once in kTextFields, so at most one bit is set.
    for (std::size_t i = 0; i < kTextFields.size(); ++i)
        if (kTextFields[i].Member == member)
            data.Reached.Texts.set(i);
}

void SetLamp(TUnitData& data, bool TUnitData::*member, bool lit)
{
    // The value is stored and its entry's bit set whether the lamp is lit or not, so an unlit lamp
    // counts as reached too; the lamp members are all distinct, so at most one bit is set.
    data.*member = lit;
    for (std::size_t i = 0; i < kLampFields.size(); ++i)
        if (kLampFields[i].Member == member)
            data.Reached.Lamps.set(i);
}
