#include "publish/ReadoutOutcome.h"

#include <cerrno>

const char* FailureKindName(TFailureKind kind)
{
    switch (kind) {
    case TFailureKind::None: return "";
    case TFailureKind::PortBusy: return "port-busy";
    case TFailureKind::PortMissing: return "port-missing";
    case TFailureKind::Permission: return "permission";
    case TFailureKind::Refused: return "refused";
    case TFailureKind::Unreachable: return "unreachable";
    case TFailureKind::CannotOpen: return "cannot-open";
    case TFailureKind::NoAnswer: return "no-answer";
    case TFailureKind::UploadError: return "upload-error";
    case TFailureKind::TimeLimit: return "time-limit";
    case TFailureKind::Interrupted: return "interrupted";
    case TFailureKind::SameName: return "same-name";
    case TFailureKind::CannotWrite: return "cannot-write";
    }
    return "";
}

bool MayPass(TFailureKind kind)
{
    return kind == TFailureKind::PortBusy || kind == TFailureKind::Refused || kind == TFailureKind::Unreachable ||
           kind == TFailureKind::NoAnswer;
}

TFailureKind ClassifyFailure(const TUnitError& error, bool answered)
{
    switch (error.Kind) {
    case TUnitErrorKind::NoPort: return TFailureKind::PortMissing;
    case TUnitErrorKind::CannotOpenPort:
        switch (error.SystemError) {
        case EBUSY:
        case EAGAIN: return TFailureKind::PortBusy;
        case ENOENT:
        case ENODEV:
        case ENXIO: return TFailureKind::PortMissing;
        case EACCES:
        case EPERM: return TFailureKind::Permission;
        case ECONNREFUSED: return TFailureKind::Refused;
        case EHOSTUNREACH:
        case ENETUNREACH:
        case EHOSTDOWN:
        case ETIMEDOUT: return TFailureKind::Unreachable;
        default: return TFailureKind::CannotOpen;
        }
    case TUnitErrorKind::CommunicationFailed: return TFailureKind::NoAnswer;
    case TUnitErrorKind::UploadError: return answered ? TFailureKind::UploadError : TFailureKind::NoAnswer;
    case TUnitErrorKind::CannotWriteFile: return TFailureKind::CannotWrite;
    case TUnitErrorKind::Interrupted: return TFailureKind::Interrupted;
    case TUnitErrorKind::CannotOpenFile:
    case TUnitErrorKind::ReadFileError: break;
    }
    return TFailureKind::CannotOpen;
}
