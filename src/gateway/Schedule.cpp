#include "gateway/Schedule.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "common/OptionReader.h"

namespace {

std::optional<TTimeOfDay> ParseOne(const std::string& t)
{
    const auto colon = t.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 2 || t.size() - colon != 3)
        return std::nullopt;
    if (!std::all_of(t.begin(), t.end(), [](char c) { return (c >= '0' && c <= '9') || c == ':'; }) ||
        t.find(':', colon + 1) != std::string::npos)
        return std::nullopt;
    const TTimeOfDay time{std::stoi(t.substr(0, colon)), std::stoi(t.substr(colon + 1))};
    if (time.Hour > 23 || time.Minute > 59)
        return std::nullopt;
    return time;
}

// The moment `time` falls on the calendar day `day` + `offset` days, local
// time. mktime is asked both ways (summer and standard time): a reading
// that gives back the same clock time is real, the earlier of two when the
// hour repeats; when neither does, the clocks jumped over it, and the later
// reading is the time as much after the jump.
std::time_t OnDay(const std::tm& day, int offset, TTimeOfDay time)
{
    std::optional<std::time_t> real, later;
    for (int dst : {0, 1}) {
        std::tm t{};
        t.tm_year = day.tm_year;
        t.tm_mon = day.tm_mon;
        t.tm_mday = day.tm_mday + offset;
        t.tm_hour = time.Hour;
        t.tm_min = time.Minute;
        t.tm_isdst = dst;
        const std::time_t at = std::mktime(&t);
        std::tm back{};
        if (!localtime_r(&at, &back))
            continue;
        if (back.tm_hour == time.Hour && back.tm_min == time.Minute)
            real = real ? std::min(*real, at) : at;
        later = later ? std::max(*later, at) : at;
    }
    return real ? *real : later.value_or(0);
}

std::tm LocalDay(std::time_t at)
{
    std::tm day{};
    localtime_r(&at, &day);
    return day;
}

}  // namespace

std::vector<TTimeOfDay> ParseTimesOfDay(const std::string& text)
{
    std::vector<TTimeOfDay> times;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        const auto time = ParseOne(Trim(part));
        if (!time)
            throw EUsage("bad value '" + text + "' for at: write times of day as HH:MM from 00:00 to 23:59, " +
                         "separated by commas, as 06:00,14:00,22:00");
        times.push_back(*time);
    }
    if (times.empty() || (!text.empty() && text.back() == ','))
        throw EUsage("bad value '" + text + "' for at: write one or more times of day as HH:MM, as 06:00");
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

std::string TimesOfDayText(const std::vector<TTimeOfDay>& times)
{
    std::string text;
    for (const auto& t : times) {
        char part[8];
        std::snprintf(part, sizeof part, "%02d:%02d", t.Hour, t.Minute);
        text += (text.empty() ? "" : ",") + std::string(part);
    }
    return text;
}

std::time_t NextTimeOfDay(const std::vector<TTimeOfDay>& times, std::time_t after)
{
    const std::tm day = LocalDay(after);
    std::optional<std::time_t> next;
    // Today may hold none after `after`; tomorrow holds one unless the clocks
    // moved it back behind `after`; the day after always does.
    for (int offset = 0; offset <= 2; ++offset)
        for (const auto& time : times)
            if (const std::time_t at = OnDay(day, offset, time); at > after && (!next || at < *next))
                next = at;
    return next.value_or(after);
}

std::time_t PreviousTimeOfDay(const std::vector<TTimeOfDay>& times, std::time_t now)
{
    const std::tm day = LocalDay(now);
    std::optional<std::time_t> previous;
    for (int offset = -2; offset <= 0; ++offset)
        for (const auto& time : times)
            if (const std::time_t at = OnDay(day, offset, time); at <= now && (!previous || at > *previous))
                previous = at;
    return previous.value_or(now);
}

std::time_t FirstReadoutAt(const std::vector<TTimeOfDay>& times, std::optional<std::time_t> lastReadout,
                           std::time_t now)
{
    if (!lastReadout || *lastReadout < PreviousTimeOfDay(times, now))
        return now;
    return NextTimeOfDay(times, now);
}
