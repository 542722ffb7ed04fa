#include "unit/UploadSteps.h"

#include "unit/DecodeListReply.h"

namespace {

// The unit needs the pauses after these lists before it takes the next command.
constexpr TUploadListStep kListRows[] = {
    {"lst_stop_angles_frw\r\n", ListStopAnglesFrw, 10, true},
    {"lst_brake_angles_frw\r\n", ListBrakeAnglesFrw, 20, true},
    {"lst_stop_angles_bkw\r\n", ListStopAnglesBkw, 30, true},
    {"lst_brake_angles_bkw\r\n", ListBrakeAnglesBkw, 40, true},
    {"lst_cycle_times\r\n", ListCycleTimes, 50, true},
    {"lst_outputs\r\n", ListOutputs, 60, false},
    {"lst_errors\r\n", ListErrors, 70, false},
    {"lst_inputs\r\n", ListInputs, 80, true},
    {"lst_control\r\n", ListControl, 90, false},
    {"lst_diagnosis\r\n", ListDiagnosis, 100, false},
};

}  // namespace

std::span<const TUploadListStep> UploadListSteps() { return kListRows; }

std::string StepName(const char* command)
{
    std::string name(command);
    return name.substr(0, name.find('\r'));
}

std::string UploadStepAt(int progress)
{
    if (progress < kFirmwareProgress)
        return StepName(kFirmwareCommand);
    for (const TUploadListStep& row : kListRows)
        if (progress < row.Progress)
            return StepName(row.Command);
    return {};
}
