#pragma once
// The upload's steps and its end on a failure.

#include <span>
#include <string>

class TForm1;

// One list of the upload: the command, the list kind it is decoded as, where
// the progress bar stands once it is in, and whether the unit needs a pause
// before the next command.
struct TUploadListStep {
    const char* Command;
    unsigned Kind;
    int Progress;
    bool PauseAfter;
};

// The firmware revision comes first and moves the progress bar to this value.
inline constexpr const char* kFirmwareCommand = "fw_rev\r\n";
inline constexpr int kFirmwareProgress = 3;

// The ten lists in the order the upload fetches them.
std::span<const TUploadListStep> UploadListSteps();

// The command (without CR LF) the upload works on while the progress bar
// stands at `progress`; empty once the bar is at its end.
std::string UploadStepAt(int progress);

// Nothing when the result was success (answers false); otherwise "Upload Error!"
// in the Upload dialog, the port closed, and true.
bool FailUpload(TForm1& form, bool result);
