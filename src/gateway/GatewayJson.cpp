#include "gateway/GatewayJson.h"

#include <cstdio>
#include <ctime>

#include "publish/UnitJson.h"

std::string IsoTime(std::int64_t unixMs)
{
    const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(unixMs % 1000));
    return buf;
}

std::string ReadoutMessage(const TReadoutOutcome& outcome, std::int64_t readoutId)
{
    std::string json = OutcomeJson(outcome);
    while (!json.empty() && (json.back() == '\n' || json.back() == ' '))
        json.pop_back();
    // The outcome is one object: the id goes in as its first member.
    const auto open = json.find('{');
    if (open == std::string::npos)
        return json;
    const bool empty = json.find_first_not_of(" \n", open + 1) == json.rfind('}');
    return json.substr(0, open + 1) + "\n  \"readoutId\": " + std::to_string(readoutId) + (empty ? "" : ",") +
           json.substr(open + 1);
}

std::string HealthMessage(const THealthVerdict& verdict, const std::string& unit, std::int64_t readoutId)
{
    std::string out = "{\"readoutId\": " + std::to_string(readoutId) + ", \"unit\": " + JsonQuoted(unit) +
                      ", \"health\": " + JsonQuoted(verdict.Level) + ", \"reasons\": [";
    for (std::size_t i = 0; i < verdict.Reasons.size(); ++i)
        out += (i == 0 ? "" : ", ") + JsonQuoted(verdict.Reasons[i]);
    return out + "]}";
}
