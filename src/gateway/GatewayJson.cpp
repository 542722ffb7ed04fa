/*
 * Builds the gateway's MQTT payloads as one-line JSON by joining text. ReadoutMessage takes the
 * outcome's JSON from OutcomeJson, puts the read-out id in front of it and, on success, the four
 * angle means at its end. HealthMessage builds its object key by key. IsoTime formats a Unix time
 * in milliseconds as UTC.
 */
#include "gateway/GatewayJson.h"

#include <cstdio>
#include <ctime>

#include "history/Trend.h"
#include "publish/UnitJson.h"

std::string IsoTime(std::int64_t unixMs)
{
    // Seconds and milliseconds are split apart: 1700000000123 gives the seconds 1700000000 and the
    // milliseconds 123, which the format writes as ".123Z".
    const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm tm{};
    // gmtime_r fills the caller's own tm, not a shared static buffer, so concurrent callers do not
    // overwrite each other.
    gmtime_r(&seconds, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(unixMs % 1000));
    return buf;
}

std::string ReadoutMessage(const TReadoutOutcome& outcome, std::int64_t readoutId)
{
    // The outcome is one object that starts with its name: the id goes in
    // front of it.
    const std::string json = OutcomeJson(outcome, TJsonLayout::OneLine);
    // Dropping the outcome's opening brace splices the id in as the first member: {"name":...}
    // becomes {"readoutId":7,"name":...}. This relies on OutcomeJson returning an object.
    std::string out = "{\"readoutId\":" + std::to_string(readoutId) + "," + json.substr(1);
    if (!outcome.Succeeded)
        return out;
    // The angle lists' means, by the history's own statistics: a dashboard
    // (Home Assistant's templates) reads one number, not fifty.
    const TUnitData& d = outcome.Data;
    const std::pair<const char*, double> means[] = {
        {"stop_angles_forward", AngleStatsOf(d.StopFrw()).Mean},
        {"stop_angles_backward", AngleStatsOf(d.StopBkw()).Mean},
        {"brake_angles_forward", AngleStatsOf(d.BrakeFrw()).Mean},
        {"brake_angles_backward", AngleStatsOf(d.BrakeBkw()).Mean},
    };
    // Removes the outer closing brace so "means" goes inside the same object; the final "}}"
    // closes first the means object and then the outer one.
    out.pop_back();
    out += ",\"means\":{";
    for (const auto& [key, mean] : means)
        out += std::string(out.back() == '{' ? "" : ",") + "\"" + key + "\":" + JsonNumber(mean);
    return out + "}}";
}

std::string HealthMessage(const THealthVerdict& verdict, const std::string& unit, std::int64_t readoutId)
{
    // Reasons are written as a JSON array, so a verdict with no reasons gives "reasons":[].
    std::string out = "{\"readoutId\":" + std::to_string(readoutId) + ",\"unit\":" + JsonQuoted(unit) +
                      ",\"health\":" + JsonQuoted(verdict.Level) + ",\"reasons\":[";
    for (std::size_t i = 0; i < verdict.Reasons.size(); ++i)
        out += (i == 0 ? "" : ",") + JsonQuoted(verdict.Reasons[i]);
    return out + "]}";
}
