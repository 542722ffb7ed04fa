#pragma once
// One road for every failure: what went wrong as a kind, the system's error
// number beneath it, and a reason the operator can act on. The kind's text is
// the system's own message (SystemTexts.h).

#include <cstdint>
#include <string>

enum class TUnitErrorKind {
    NoPort,               // "Your PC seems to have no available/free serial COM-Port!"
    CannotOpenPort,       // "Cannot open COM-Port!"
    CommunicationFailed,  // "Communication failed!": the unit did not answer the check
    UploadError,          // "Upload Error!": an exchange or a reply failed mid-upload
    CannotWriteFile,      // "Cannot write this file!"
    CannotOpenFile,       // "Cannot open this file!"
    ReadFileError,        // "Error while reading this file!"
    Interrupted,          // stopped by the operator (Ctrl-C); no system text
};

struct TUnitError {
    TUnitErrorKind Kind = TUnitErrorKind::CommunicationFailed;
    std::uint32_t SystemError = 0;  // errno of the cause, 0 when there is none
    std::string Reason;             // for the operator, beneath the message; may be empty
};
