/*
 * Maps each error kind to its message and exit code through one table, which both lookups search
 * from the start.
 */
#include "unit/SystemTexts.h"
#include <iterator>

namespace {

struct TKindEntry {
    TUnitErrorKind Kind;
    const char* Message;
    int ExitCode;
};

// Each kind once: what the desktop shows and how the command ends.
constexpr TKindEntry kKinds[] = {
    {TUnitErrorKind::NoPort, SystemText::NoPort, 3},
    {TUnitErrorKind::CannotOpenPort, SystemText::CannotOpenPort, 4},
    {TUnitErrorKind::CommunicationFailed, SystemText::CommunicationFailed, 5},
    {TUnitErrorKind::UploadError, SystemText::UploadError, 6},
    {TUnitErrorKind::CannotWriteFile, SystemText::CannotWriteFile, 7},
    {TUnitErrorKind::CannotOpenFile, SystemText::CannotOpenFile, 8},
    {TUnitErrorKind::ReadFileError, SystemText::ReadFileError, 9},
    {TUnitErrorKind::Interrupted, "", 1},
};

const TKindEntry& EntryOf(TUnitErrorKind kind)
{
    // The first entry with the kind wins.
    for (const TKindEntry& e : kKinds)
        if (e.Kind == kind)
            return e;
    // A kind not in the table falls back to the last entry, Interrupted, with an empty message and
    // exit code 1; that entry must therefore stay last.
    return kKinds[std::size(kKinds) - 1];
}

}  // namespace

const char* MessageOf(TUnitErrorKind kind) { return EntryOf(kind).Message; }

int ExitCodeOf(TUnitErrorKind kind) { return EntryOf(kind).ExitCode; }
