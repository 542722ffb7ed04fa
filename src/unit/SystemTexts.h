#pragma once
// The system's own texts, each written once. The desktop shows them, the
// read-out command prints them and turns them into exit codes.

#include "unit/UnitError.h"

namespace SystemText {
inline constexpr const char* NoPort = "Your PC seems to have no available/free serial COM-Port!";
inline constexpr const char* CannotOpenPort = "Cannot open COM-Port!";
inline constexpr const char* CommunicationFailed = "Communication failed!";
inline constexpr const char* UploadError = "Upload Error!";
inline constexpr const char* CannotWriteFile = "Cannot write this file!";
inline constexpr const char* CannotOpenFile = "Cannot open this file!";
inline constexpr const char* ReadFileError = "Error while reading this file!";
// The Upload dialog's texts besides the failures.
inline constexpr const char* PleaseWait = "Please wait...";
inline constexpr const char* Uploaded = "Parameters uploaded successfully...";
}  // namespace SystemText

// The message of an error's kind; empty for Interrupted, which has none.
const char* MessageOf(TUnitErrorKind kind);

// The read-out command's exit code for an error's kind: 3 ... 9 in the order
// above, 1 for Interrupted.
int ExitCodeOf(TUnitErrorKind kind);
