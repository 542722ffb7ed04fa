#pragma once
// One read-out of a turning unit as a plain record: everything an upload
// yields and a data file holds. In the desktop program the windows hold the
// values and a record only carries them (an upload decodes into one and shows
// it; Save and Print gather one); without windows the record is all there is.
// No Qt here: texts are UTF-8.

#include <array>
#include <bitset>
#include <cstdint>
#include <string>

#include "common/Colors.h"

// The unit keeps its last 50 stop and brake angles in each direction, and
// counts its cycle times in 86 slots: up to 1.5 s, then 1.6 s to 9.9 s in
// tenths, then 10 s and more.
inline constexpr int AngleRowCount = 50;
inline constexpr int CycleSlotCount = 86;
inline constexpr int TextFieldCount = 13;
inline constexpr int LampCount = 31;

// The four angle lists, in the order of the data file's and the report's
// columns (and of the Statistic table's sub-items).
enum TAngleList : int { alBrakeBkw = 0, alStopBkw = 1, alStopFrw = 2, alBrakeFrw = 3 };
inline constexpr int AngleListCount = 4;

struct TUnitData;

// What a decoder or a reader has reached. Showing a record in the windows
// writes only these fields, so a field it did not reach keeps what the window
// shows: a list the upload never got to, a line a file lacks.
struct TUnitReach {
    std::bitset<TextFieldCount> Texts;  // index in TextFields()
    std::bitset<LampCount> Lamps;       // index in LampFields()
    std::array<std::bitset<AngleRowCount>, AngleListCount> Angles;
    std::bitset<CycleSlotCount> Slots;
    bool CurrentAngle = false;
    bool Location = false;
    bool Description = false;

    void SetAll();
    bool Any() const;
};

struct TUnitData {
    // The State window's text fields, exactly as shown.
    std::string edtFunction = "-.-";
    std::string edtState = "-.-";
    std::string edtLockAngle = "0";
    std::string edtTmeCycle = "0";
    std::string edtCntCycles = "0";
    std::string edtCntOverrunFrw = "0";
    std::string edtCntOverrunBkw = "0";
    std::string edtCntAborted = "0";
    std::string edtLastStopAngle = "0";
    std::string edtBrakeAngleFrw = "0";
    std::string edtBrakeAngleBkw = "0";
    std::string edtTurnDirection = "-.-";
    std::string edtFirmwareRev = "-.-";

    // The State window's lamps: lit or out (each lamp's lit colour is fixed,
    // see LampFields()).
    bool shpErrCommonFault = false;
    bool shpErrSecureState = false;
    bool shpErrSensor = false;
    bool shpErrOverrunFrw = false;
    bool shpErrOverrunBkw = false;
    bool shpErrWrongDirFrw = false;
    bool shpErrWrongDirBkw = false;
    bool shpErrSC = false;
    bool shpErrLockAngleReserve = false;
    bool shpErrLockAngleEnd = false;
    bool shpErrStartup = false;
    bool shpErrWrgStartAngle = false;
    bool shpErrWrgRotMode = false;
    bool shpErrWrgRotDir = false;
    bool shpErrWrgLockAngle = false;
    bool shpErrBothInputsOn = false;

    bool shpInFrwOn = false;
    bool shpInBkwOn = false;
    bool shpInMovSlowly = false;
    bool shpInFrwThrough = false;
    bool shpInTurnTwoTimes = false;

    bool shpOutFrwStart = false;
    bool shpOutBkwStart = false;
    bool shpOutCommonFault = false;
    bool shpOutWLockAngleRes = false;
    bool shpOutInPosition = false;
    bool shpOutOverrunFrw = false;
    bool shpOutOverrunBkw = false;
    bool shpOutPosFrw = false;
    bool shpOutPosBkw = false;
    bool shpOutInsideLockAngle = false;

    // The Statistic window's angle lists (the series' Y values, degrees, not
    // rounded), indexed by TAngleList, then row 0 ... 49.
    std::array<std::array<double, AngleRowCount>, AngleListCount> Angles{};
    // The cycle-time histogram: the count of each slot (ListView2).
    std::array<std::int32_t, CycleSlotCount> CycleCounts{};

    // The main window's current angle text ("-.-" until measured or loaded).
    std::string CurrentAngle = "-.-";
    // The project information; the description's lines are separated by CR LF.
    // "-.-" as the Project Information dialog starts, so a record that never
    // saw the dialog writes the file a fresh start writes.
    std::string Location = "-.-";
    std::string Description = "-.-";

    TUnitReach Reached;

    std::array<double, AngleRowCount>& StopFrw() { return Angles[alStopFrw]; }
    std::array<double, AngleRowCount>& BrakeFrw() { return Angles[alBrakeFrw]; }
    std::array<double, AngleRowCount>& StopBkw() { return Angles[alStopBkw]; }
    std::array<double, AngleRowCount>& BrakeBkw() { return Angles[alBrakeBkw]; }
    const std::array<double, AngleRowCount>& StopFrw() const { return Angles[alStopFrw]; }
    const std::array<double, AngleRowCount>& BrakeFrw() const { return Angles[alBrakeFrw]; }
    const std::array<double, AngleRowCount>& StopBkw() const { return Angles[alStopBkw]; }
    const std::array<double, AngleRowCount>& BrakeBkw() const { return Angles[alBrakeBkw]; }
};

// The text fields in the order of the State window from top to bottom.
// Key is the field's stable name for other programs (JSON, metrics, MQTT,
// database rows): lower case, never renamed; Name and Caption ride along.
struct TTextField {
    const char* Key;      // "lock_angle"
    const char* Name;     // the control's name, "edtLockAngle"
    const char* Caption;  // its caption in the State window
    std::string TUnitData::*Member;
};
const std::array<TTextField, TextFieldCount>& TextFields();

// The lamps: Error State, Inputs, Outputs, each group top to bottom.
struct TLampField {
    const char* Key;      // "common_fault"
    const char* Name;     // "shpErrCommonFault"
    const char* Caption;  // "Common Fault"
    const char* Group;    // "Error State", "Inputs", "Outputs"
    bool TUnitData::*Member;
    TColor Lit;    // clRed for a fault, clYellow for a signal that is present
    bool Serious;  // a fault that stops the unit: the health rules raise an alarm
};
const std::array<TLampField, LampCount>& LampFields();

// The angle lists by TAngleList: series name ("StopFrw") and column title.
struct TAngleListInfo {
    const char* Key;  // "stop_angles_forward"
    const char* Name;
    const char* Title;  // "Stop Angle forward"
};
const std::array<TAngleListInfo, AngleListCount>& AngleLists();

// Write a field of the record and mark it reached. SetText takes the text
// fields, the current angle, the location and the description.
void SetText(TUnitData& data, std::string TUnitData::*member, std::string text);
void SetLamp(TUnitData& data, bool TUnitData::*member, bool lit);

// How the Statistic window's tables show a value: an angle as "%5.1f", a
// slot's count as "%6d".
std::string AngleCellText(double angle);
std::string SlotCountCellText(std::int32_t count);
