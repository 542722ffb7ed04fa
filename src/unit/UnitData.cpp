#include "unit/UnitData.h"

#include "common/Numbers.h"

void TUnitReach::SetAll()
{
    Texts.set();
    Lamps.set();
    for (auto& list : Angles)
        list.set();
    Slots.set();
    CurrentAngle = Location = Description = true;
}

bool TUnitReach::Any() const
{
    bool any = Texts.any() || Lamps.any() || Slots.any() || CurrentAngle || Location || Description;
    for (const auto& list : Angles)
        any = any || list.any();
    return any;
}

namespace {

using D = TUnitData;

constexpr std::array<TTextField, TextFieldCount> kTextFields = {{
    {"edtFunction", "Function", &D::edtFunction},
    {"edtState", "Current State", &D::edtState},
    {"edtLockAngle", "Lock Angle", &D::edtLockAngle},
    {"edtTmeCycle", "Cycle Time", &D::edtTmeCycle},
    {"edtCntCycles", "Number of Cycles", &D::edtCntCycles},
    {"edtCntOverrunFrw", "Number of Overruns forward", &D::edtCntOverrunFrw},
    {"edtCntOverrunBkw", "Number of Overruns backward", &D::edtCntOverrunBkw},
    {"edtCntAborted", "Number of Abortions", &D::edtCntAborted},
    {"edtLastStopAngle", "Last Stop Angle", &D::edtLastStopAngle},
    {"edtBrakeAngleFrw", "Current Brake Angle forward", &D::edtBrakeAngleFrw},
    {"edtBrakeAngleBkw", "Current Brake Angle backward", &D::edtBrakeAngleBkw},
    {"edtTurnDirection", "Turn Direction", &D::edtTurnDirection},
    {"edtFirmwareRev", "Firmware Revision", &D::edtFirmwareRev},
}};

constexpr const char* kErr = "Error State";
constexpr const char* kIn = "Inputs";
constexpr const char* kOut = "Outputs";

constexpr std::array<TLampField, LampCount> kLampFields = {{
    {"shpErrCommonFault", "Common Fault", kErr, &D::shpErrCommonFault, clRed},
    {"shpErrSecureState", "Secure State", kErr, &D::shpErrSecureState, clRed},
    {"shpErrSensor", "Sensor Defect", kErr, &D::shpErrSensor, clRed},
    {"shpErrOverrunFrw", "Overrun forward", kErr, &D::shpErrOverrunFrw, clRed},
    {"shpErrOverrunBkw", "Overrun backward", kErr, &D::shpErrOverrunBkw, clRed},
    {"shpErrWrongDirFrw", "wrong Direction forward", kErr, &D::shpErrWrongDirFrw, clRed},
    {"shpErrWrongDirBkw", "wrong Direction backward", kErr, &D::shpErrWrongDirBkw, clRed},
    {"shpErrSC", "Short Circuit at Output", kErr, &D::shpErrSC, clRed},
    {"shpErrLockAngleReserve", "Lock Angle Reserve", kErr, &D::shpErrLockAngleReserve, clRed},
    {"shpErrLockAngleEnd", "End of Lock Angle Reserve", kErr, &D::shpErrLockAngleEnd, clRed},
    {"shpErrStartup", "Start Up", kErr, &D::shpErrStartup, clRed},
    {"shpErrWrgStartAngle", "Changed Sensor Position", kErr, &D::shpErrWrgStartAngle, clRed},
    {"shpErrWrgRotMode", "Changed Rotary Mode", kErr, &D::shpErrWrgRotMode, clRed},
    {"shpErrWrgRotDir", "Changed Rotary Direction", kErr, &D::shpErrWrgRotDir, clRed},
    {"shpErrWrgLockAngle", "Changed Lock Angle", kErr, &D::shpErrWrgLockAngle, clRed},
    {"shpErrBothInputsOn", "Both Inputs On", kErr, &D::shpErrBothInputsOn, clRed},
    {"shpInFrwOn", "Forward On", kIn, &D::shpInFrwOn, clYellow},
    {"shpInBkwOn", "Backward On", kIn, &D::shpInBkwOn, clYellow},
    {"shpInMovSlowly", "Moving Slowly", kIn, &D::shpInMovSlowly, clYellow},
    {"shpInFrwThrough", "Forward Through", kIn, &D::shpInFrwThrough, clYellow},
    {"shpInTurnTwoTimes", "Turn 2x Times", kIn, &D::shpInTurnTwoTimes, clYellow},
    {"shpOutFrwStart", "Forward Start", kOut, &D::shpOutFrwStart, clYellow},
    {"shpOutBkwStart", "Backward Start", kOut, &D::shpOutBkwStart, clYellow},
    {"shpOutCommonFault", "Common Fault", kOut, &D::shpOutCommonFault, clRed},
    {"shpOutWLockAngleRes", "Warning Lock Angle Reserve", kOut, &D::shpOutWLockAngleRes, clRed},
    {"shpOutInPosition", "In Position", kOut, &D::shpOutInPosition, clYellow},
    {"shpOutOverrunFrw", "Overrun forward", kOut, &D::shpOutOverrunFrw, clRed},
    {"shpOutOverrunBkw", "Overrun backward", kOut, &D::shpOutOverrunBkw, clRed},
    {"shpOutPosFrw", "In Position forward", kOut, &D::shpOutPosFrw, clYellow},
    {"shpOutPosBkw", "In Position backward", kOut, &D::shpOutPosBkw, clYellow},
    {"shpOutInsideLockAngle", "Target inside Lock Angle", kOut, &D::shpOutInsideLockAngle, clYellow},
}};

constexpr std::array<TAngleListInfo, AngleListCount> kAngleLists = {{
    {"BrakeBkw", "Brake Angle backward"},
    {"StopBkw", "Stop Angle backward"},
    {"StopFrw", "Stop Angle forward"},
    {"BrakeFrw", "Brake Angle forward"},
}};

}  // namespace

const std::array<TTextField, TextFieldCount>& TextFields() { return kTextFields; }
const std::array<TLampField, LampCount>& LampFields() { return kLampFields; }
const std::array<TAngleListInfo, AngleListCount>& AngleLists() { return kAngleLists; }

std::string AngleCellText(double angle) { return FormatFixed(angle, 1, 5); }
std::string SlotCountCellText(std::int32_t count) { return FormatInt(count, 6); }

void SetText(TUnitData& data, std::string TUnitData::*member, std::string text)
{
    data.*member = std::move(text);
    if (member == &TUnitData::CurrentAngle)
        data.Reached.CurrentAngle = true;
    else if (member == &TUnitData::Location)
        data.Reached.Location = true;
    else if (member == &TUnitData::Description)
        data.Reached.Description = true;
    for (std::size_t i = 0; i < kTextFields.size(); ++i)
        if (kTextFields[i].Member == member)
            data.Reached.Texts.set(i);
}

void SetLamp(TUnitData& data, bool TUnitData::*member, bool lit)
{
    data.*member = lit;
    for (std::size_t i = 0; i < kLampFields.size(); ++i)
        if (kLampFields[i].Member == member)
            data.Reached.Lamps.set(i);
}
