/*
 * Serves the upload's fixed table of list commands, and three single commands, in the forms the
 * rest of the program reads: the table as a span, a command's name, its words for people, and the
 * step that goes with a progress value. Every lookup compares names cut by StepName, not the
 * commands with their CR LF.
 */
#include "unit/UploadSteps.h"

#include "unit/DecodeListReply.h"

namespace {

// The unit needs the pauses after these lists before it takes the next command.
constexpr TUploadListStep kListRows[] = {
    {"lst_stop_angles_frw\r\n", ListStopAnglesFrw, 10, true, "stop angles forward"},
    {"lst_brake_angles_frw\r\n", ListBrakeAnglesFrw, 20, true, "brake angles forward"},
    {"lst_stop_angles_bkw\r\n", ListStopAnglesBkw, 30, true, "stop angles backward"},
    {"lst_brake_angles_bkw\r\n", ListBrakeAnglesBkw, 40, true, "brake angles backward"},
    {"lst_cycle_times\r\n", ListCycleTimes, 50, true, "cycle times"},
    {"lst_outputs\r\n", ListOutputs, 60, false, "outputs"},
    {"lst_errors\r\n", ListErrors, 70, false, "errors"},
    {"lst_inputs\r\n", ListInputs, 80, true, "inputs"},
    {"lst_control\r\n", ListControl, 90, false, "control"},
    {"lst_diagnosis\r\n", ListDiagnosis, 100, false, "diagnosis"},
};

// The commands outside the lists, in words.
constexpr struct {
    const char* Command;
    const char* Words;
} kSingleRows[] = {
    {kCheckCommand, "connection check"},
    {kFirmwareCommand, "firmware revision"},
    {kAngleCommand, "angle"},
};

}  // namespace

std::span<const TUploadListStep> UploadListSteps() { return kListRows; }

std::string StepName(const char* command)
{
    std::string name(command);
    // Cuts at the first CR: "fw_rev\r\n" gives "fw_rev"; with no CR, find gives npos and the whole
    // text comes back.
    return name.substr(0, name.find('\r'));
}

std::string StepWords(const std::string& step)
{
    for (const auto& row : kSingleRows)
        if (StepName(row.Command) == step)
            return row.Words;
    for (const TUploadListStep& row : kListRows)
        if (StepName(row.Command) == step)
            return row.Words;
    return step;
}

std::string UploadStepAt(int progress)
{
    if (progress < kFirmwareProgress)
        return StepName(kFirmwareCommand);
    // Progress 0 to 2 gives fw_rev, 3 the first list (below 10), 95 lst_diagnosis; at 100 or more
    // no row matches and the result is empty.
    for (const TUploadListStep& row : kListRows)
        if (progress < row.Progress)
            return StepName(row.Command);
    return {};
}
