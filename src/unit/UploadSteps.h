#pragma once
// The upload's steps: the firmware revision, then the ten lists in the order
// the unit is asked for them, with where the progress stands after each.

#include <span>
#include <string>

// One list of the upload: the command, the list kind it is decoded as, the
// progress once it is in, whether the unit needs a pause before the next
// command, and the list in words for people.
struct TUploadListStep {
    const char* Command;
    unsigned Kind;
    int Progress;
    bool PauseAfter;
    const char* Words;
};

inline constexpr const char* kCheckCommand = "com_check\r\n";
inline constexpr const char* kCheckAnswer = "COM_OK";
inline constexpr const char* kAngleCommand = "angle\r\n";
// The firmware revision comes first and moves the progress to this value.
inline constexpr const char* kFirmwareCommand = "fw_rev\r\n";
inline constexpr int kFirmwareProgress = 3;

std::span<const TUploadListStep> UploadListSteps();

// A command without its CR LF: "fw_rev".
std::string StepName(const char* command);

// A step in plain words for progress shown to people ("fw_rev" -> "firmware
// revision", "lst_stop_angles_frw" -> "stop angles forward"); a name it does
// not know comes back as it is. What programs read keeps the command's name.
std::string StepWords(const std::string& step);

// The command (without CR LF) the upload works on while the progress stands
// at `progress`; empty once it is at its end.
std::string UploadStepAt(int progress);
