#include "unit/SystemTexts.h"

const char* MessageOf(TUnitErrorKind kind)
{
    switch (kind) {
    case TUnitErrorKind::NoPort: return SystemText::NoPort;
    case TUnitErrorKind::CannotOpenPort: return SystemText::CannotOpenPort;
    case TUnitErrorKind::CommunicationFailed: return SystemText::CommunicationFailed;
    case TUnitErrorKind::UploadError: return SystemText::UploadError;
    case TUnitErrorKind::CannotWriteFile: return SystemText::CannotWriteFile;
    case TUnitErrorKind::CannotOpenFile: return SystemText::CannotOpenFile;
    case TUnitErrorKind::ReadFileError: return SystemText::ReadFileError;
    case TUnitErrorKind::Interrupted: break;
    }
    return "";
}
