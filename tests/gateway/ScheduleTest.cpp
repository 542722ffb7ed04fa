// Read-outs at times of day: the rule, by the calendar of a real time zone
// with daylight saving time, around midnight and on both days the clocks
// change. Instants are written in UTC, local times beside them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "gateway/GatewayConfig.h"
#include "gateway/Schedule.h"

namespace {

// The process's time zone for one test, set back after it.
class TTimeZone {
public:
    // Keeps the TZ that was in force, if any, then sets the zone; tzset makes the C library's
    // local time follow the new TZ.
    explicit TTimeZone(const char* zone)
    {
        if (const char* tz = std::getenv("TZ"))
            before_ = tz;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Puts TZ back as it was, or removes it when it was not set before, and calls tzset again so
    // the following tests see that zone.
    ~TTimeZone()
    {
        if (before_)
            setenv("TZ", before_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // No copies: each copy's destructor would restore TZ a second time.
    TTimeZone(const TTimeZone&) = delete;
    TTimeZone& operator=(const TTimeZone&) = delete;

private:
    // Empty when TZ was not set at all, which the destructor tells apart from a TZ that was set.
    std::optional<std::string> before_;
};

// "2026-03-29 01:30" in UTC.
std::time_t Utc(const char* text)
{
    std::tm t{};
    // The text is read as date and time fields with no zone, and timegm takes them as UTC whatever
    // TZ the test has set; a text that does not parse fails the test.
    if (!strptime(text, "%Y-%m-%d %H:%M", &t))
        ADD_FAILURE() << "bad instant in the test: " << text;
    return timegm(&t);
}

std::string UtcText(std::time_t at)
{
    std::tm t{};
    // gmtime_r rather than local time, so the instant is written in UTC while TZ is Berlin.
    gmtime_r(&at, &t);
    // "YYYY-MM-DD HH:MM" is 16 characters, well inside the buffer.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &t);
    return text;
}

// One case of NextTimeOfDay: why it matters, the times of day as a config writes them, the instant
// to look after and the expected next read-out.
struct TNextCase {
    const char* Why;
    const char* Times;
    const char* After;  // UTC
    const char* Next;   // UTC
};

// Berlin: CET is UTC+1; CEST (from 29 March 2026 02:00, to 25 October 2026
// 03:00) is UTC+2.
TEST(Schedule, NextTimeOfDayByTheCalendar)
{
    const TTimeZone berlin("Europe/Berlin");
    // Worked case, later the same day: 10:00 UTC is 11:00 CET, so the next time is 14:00 CET,
    // which is 13:00 UTC. In summer the offset is two hours: 05:00 UTC is 07:00 CEST, so 18:00
    // CEST gives 16:00 UTC. On the night the clocks go forward, 06:00 CET of the 28th is 05:00 UTC
    // but 06:00 CEST of the 29th is 04:00 UTC, 23 hours later.
    const TNextCase cases[] = {
        {"later the same day", "06:00,14:00,22:00", "2026-01-10 10:00", "2026-01-10 13:00"},
        {"a time itself is not after itself", "06:00,14:00,22:00", "2026-01-10 13:00", "2026-01-10 21:00"},
        {"past the last time: the first one tomorrow", "06:00,14:00,22:00", "2026-01-10 21:30", "2026-01-11 05:00"},
        {"midnight, one minute before", "00:00", "2026-01-10 22:59", "2026-01-10 23:00"},
        {"across the end of a year", "23:59", "2026-12-31 23:00", "2027-01-01 22:59"},
        {"the night the clocks go forward: 23 hours later", "06:00", "2026-03-28 05:00", "2026-03-29 04:00"},
        {"the night the clocks go back: 25 hours later", "06:00", "2026-10-24 04:00", "2026-10-25 05:00"},
        {"a time the clocks skip is as much later (03:30 CEST)", "02:30", "2026-03-28 12:00", "2026-03-29 01:30"},
        {"a time that repeats: its first occurrence (02:30 CEST)", "02:30", "2026-10-24 12:00", "2026-10-25 00:30"},
        {"a time that repeats is not read again at its second occurrence", "02:30", "2026-10-25 00:30",
         "2026-10-26 01:30"},
        {"summer time: 06:00 CEST", "06:00,18:00", "2026-07-01 05:00", "2026-07-01 16:00"},
    };
    for (const auto& c : cases) {
        // Names the case when a check fails, since all cases share one loop.
        SCOPED_TRACE(c.Why);
        EXPECT_EQ(UtcText(NextTimeOfDay(ParseTimesOfDay(c.Times), Utc(c.After))), c.Next);
    }
}

// One case of FirstReadoutAt: the times, the last read-out's instant if there was one, the start,
// and the expected first read-out.
struct TFirstCase {
    const char* Why;
    const char* Times;
    const char* Last;   // UTC; empty: never read out
    const char* Now;    // UTC
    const char* First;  // UTC
};

TEST(Schedule, FirstReadoutAfterAStart)
{
    const TTimeZone berlin("Europe/Berlin");
    // Worked case, after midnight before the time: the last read-out at 21:30 UTC on the 9th is
    // 22:30 CET that day; now, 04:30 UTC on the 10th, is 05:30 CET, so 06:00 CET of the 10th,
    // 05:00 UTC, is still ahead and nothing was missed.
    const TFirstCase cases[] = {
        {"never read out: now", "06:00", "", "2026-01-10 10:00", "2026-01-10 10:00"},
        {"read out after today's time: tomorrow's", "06:00", "2026-01-10 05:10", "2026-01-10 10:00",
         "2026-01-11 05:00"},
        {"read out at today's time exactly: tomorrow's", "06:00", "2026-01-10 05:00", "2026-01-10 10:00",
         "2026-01-11 05:00"},
        {"today's time missed (down at 06:00): now", "06:00", "2026-01-09 05:10", "2026-01-10 10:00",
         "2026-01-10 10:00"},
        {"after midnight, before the time: read yesterday, so at the time", "06:00", "2026-01-09 21:30",
         "2026-01-10 04:30", "2026-01-10 05:00"},
        {"a later time missed the same day: now", "06:00,14:00", "2026-01-10 05:10", "2026-01-10 13:30",
         "2026-01-10 13:30"},
        {"read out before the clocks went forward, started after: tomorrow's", "06:00", "2026-03-29 04:05",
         "2026-03-29 09:00", "2026-03-30 04:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        // A Last of "" has no first character and gives no last read-out, so the schedule sees a
        // unit never read out.
        const std::optional<std::time_t> last = *c.Last ? std::optional(Utc(c.Last)) : std::nullopt;
        EXPECT_EQ(UtcText(FirstReadoutAt(ParseTimesOfDay(c.Times), last, Utc(c.Now))), c.First);
    }
}

TEST(Schedule, TimesOfDayWrittenOrRefused)
{
    // Taken is the list as TimesOfDayText writes it back: sorted, a duplicate dropped, hours in
    // two digits, separated by commas without spaces.
    const struct {
        const char* Text;
        const char* Taken;  // nullptr: refused
    } cases[] = {
        {"06:00", "06:00"},      {"22:00, 06:00,14:00", "06:00,14:00,22:00"},
        {"6:05,06:05", "06:05"}, {"00:00,23:59", "00:00,23:59"},
        {"24:00", nullptr},      {"12:60", nullptr},
        {"12", nullptr},         {"12:5", nullptr},
        {"-1:00", nullptr},      {"06:00,", nullptr},
        {",06:00", nullptr},     {"06:00;14:00", nullptr},
        {"6h", nullptr},         {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // An accepted text must come back as Taken after parsing and writing; any other must throw
        // EGatewayConfig.
        if (c.Taken)
            EXPECT_EQ(TimesOfDayText(ParseTimesOfDay(c.Text)), c.Taken);
        else
            EXPECT_THROW(ParseTimesOfDay(c.Text), EGatewayConfig);
    }
}

}  // namespace
