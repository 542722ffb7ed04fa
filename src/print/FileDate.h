#pragma once
// When the read-out in a data file was taken: its line 8, read under the
// user's locale as it was written, else the file's modification time.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "history/HistoryStore.h"

// The text of the "Date/Time:" line's value; nothing when there is no such line.
std::optional<std::string> DateLineText(std::string_view bytes);

struct TFileDate {
    std::int64_t TakenAt = 0;
    TTakenAtOrigin Origin = TTakenAtOrigin::DataFile;
    // When the file time was taken instead: why, for the operator.
    QString Note;
};

// `mtime` is the file's modification time (seconds since 1970 UTC).
TFileDate FileDateOf(std::string_view bytes, std::int64_t mtime);
