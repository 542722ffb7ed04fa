#pragma once
// Read-outs at times of day (`at = 06:00,14:00,22:00`): the rule of when a
// unit is due, as pure functions of the clock's reading, so that midnight and
// the changes of daylight saving time can be checked. Local time by the
// calendar (the process's time zone, TZ), never "+24 h". No Qt here.

#include <compare>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

struct TTimeOfDay {
    int Hour = 0;    // 0 ... 23
    int Minute = 0;  // 0 ... 59
    auto operator<=>(const TTimeOfDay&) const = default;
};

// "06:00,14:00, 22:00": HH:MM (H:MM too) from 00:00 to 23:59, separated by
// commas; sorted, each time once. Throws EUsage naming the key "at".
std::vector<TTimeOfDay> ParseTimesOfDay(const std::string& text);
// "06:00,14:00,22:00".
std::string TimesOfDayText(const std::vector<TTimeOfDay>& times);

// The first moment after `after` at which a time of day falls. Each time
// falls once a calendar day: when the clocks go back and the hour repeats,
// at its first occurrence; when they go forward past it (02:30 on the day
// summer time begins in Europe), as much later as the clocks jumped (03:30).
// `times` must not be empty.
std::time_t NextTimeOfDay(const std::vector<TTimeOfDay>& times, std::time_t after);
// The last moment at or before `now` at which a time of day fell.
std::time_t PreviousTimeOfDay(const std::vector<TTimeOfDay>& times, std::time_t now);

// When a unit is read out first after the gateway starts: now when it has no
// read-out in the history or its last one is older than the last time of day
// that has passed (the gateway was down then); else at the next time of day.
// So a restart reads no unit again that had its read-out.
std::time_t FirstReadoutAt(const std::vector<TTimeOfDay>& times, std::optional<std::time_t> lastReadout,
                           std::time_t now);
