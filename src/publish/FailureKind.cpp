#include "publish/ReadoutOutcome.h"

#include <cerrno>

namespace {

// Every kind with its word and whether another try may help. A server that
// turned the connection away, dropped it or did not answer while the port
// was opened, a busy port and a silent unit may all pass by themselves; a
// missing port or a refused permission stays until someone acts.
struct TKindRow {
    TFailureKind Kind;
    const char* Name;
    TRetry Retry;
};

constexpr TKindRow kKinds[] = {
    {TFailureKind::None, "", TRetry::Never},
    {TFailureKind::PortBusy, "port-busy", TRetry::Again},
    {TFailureKind::PortMissing, "port-missing", TRetry::Never},
    {TFailureKind::Permission, "permission", TRetry::Never},
    {TFailureKind::Refused, "refused", TRetry::Again},
    {TFailureKind::Unreachable, "unreachable", TRetry::Again},
    {TFailureKind::Lost, "connection-lost", TRetry::Again},
    {TFailureKind::CannotOpen, "cannot-open", TRetry::Never},
    {TFailureKind::NoAnswer, "no-answer", TRetry::Again},
    // A reply that went wrong once may go right; twice, the unit has a fault.
    {TFailureKind::UploadError, "upload-error", TRetry::Once},
    {TFailureKind::TimeLimit, "time-limit", TRetry::Never},
    {TFailureKind::Interrupted, "interrupted", TRetry::Never},
    {TFailureKind::SameName, "same-name", TRetry::Never},
    {TFailureKind::CannotWrite, "cannot-write", TRetry::Never},
};

// Why a port could not be opened, by the system's error number.
struct TOpenErrorRow {
    int Errno;
    TFailureKind Kind;
};

constexpr TOpenErrorRow kOpenErrors[] = {
    {EBUSY, TFailureKind::PortBusy},
    {EAGAIN, TFailureKind::PortBusy},
    {ENOENT, TFailureKind::PortMissing},
    {ENODEV, TFailureKind::PortMissing},
    {ENXIO, TFailureKind::PortMissing},
    {EACCES, TFailureKind::Permission},
    {EPERM, TFailureKind::Permission},
    {ECONNREFUSED, TFailureKind::Refused},
    {EHOSTUNREACH, TFailureKind::Unreachable},
    {ENETUNREACH, TFailureKind::Unreachable},
    {EHOSTDOWN, TFailureKind::Unreachable},
    {ETIMEDOUT, TFailureKind::Unreachable},
    {ECONNRESET, TFailureKind::Lost},
    {ECONNABORTED, TFailureKind::Lost},
    {EPIPE, TFailureKind::Lost},
    {ENETRESET, TFailureKind::Lost},
};

const TKindRow& RowOf(TFailureKind kind)
{
    for (const TKindRow& row : kKinds)
        if (row.Kind == kind)
            return row;
    return kKinds[0];
}

TFailureKind OpenFailure(std::uint32_t systemError)
{
    for (const TOpenErrorRow& row : kOpenErrors)
        if (static_cast<std::uint32_t>(row.Errno) == systemError)
            return row.Kind;
    return TFailureKind::CannotOpen;
}

}  // namespace

const char* FailureKindName(TFailureKind kind) { return RowOf(kind).Name; }

TRetry RetryOf(TFailureKind kind) { return RowOf(kind).Retry; }

bool MayPass(TFailureKind kind) { return RetryOf(kind) == TRetry::Again; }

TFailureKind ClassifyFailure(const TUnitError& error, bool answered)
{
    switch (error.Kind) {
    case TUnitErrorKind::NoPort: return TFailureKind::PortMissing;
    case TUnitErrorKind::CannotOpenPort: return OpenFailure(error.SystemError);
    case TUnitErrorKind::CommunicationFailed: return TFailureKind::NoAnswer;
    case TUnitErrorKind::UploadError: return answered ? TFailureKind::UploadError : TFailureKind::NoAnswer;
    case TUnitErrorKind::CannotWriteFile: return TFailureKind::CannotWrite;
    case TUnitErrorKind::Interrupted: return TFailureKind::Interrupted;
    case TUnitErrorKind::CannotOpenFile:
    case TUnitErrorKind::ReadFileError: break;
    }
    return TFailureKind::CannotOpen;
}
