/*
 * Builds the fleet summary as semicolon-separated text: a header row, then one row per outcome in
 * the order given, each field quoted only when it needs it. FailureText joins the failure's
 * message and reason for the reason column.
 */
#include "fleet/Summary.h"

#include "common/Numbers.h"
#include "unit/SystemTexts.h"

namespace {

// A field in quotes where it holds the separator, a quote or a line break.
std::string Field(const std::string& text)
{
    if (text.find_first_of(";\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (const char c : text) {
        // A quote inside a quoted field is doubled: a"b becomes "a""b".
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string FailureText(const TReadoutOutcome& outcome)
{
    if (outcome.Succeeded)
        return {};
    std::string text = MessageOf(outcome.Error.Kind);
    // The space goes in only when a message comes before the reason, so a reason alone has no
    // leading space.
    if (!outcome.Error.Reason.empty())
        text += (text.empty() ? "" : " ") + outcome.Error.Reason;
    return text;
}

std::string SummaryCsv(const std::vector<TReadoutOutcome>& outcomes)
{
    std::string csv = "name;port;outcome;failure kind;reason;tries;seconds;firmware;cycles;health\n";
    for (const auto& o : outcomes) {
        const std::string fields[] = {
            o.Name,
            o.Port,
            o.Succeeded ? "succeeded" : "failed",
            FailureKindName(o.Failure),
            FailureText(o),
            std::to_string(o.Tries),
            FormatFixed(o.Seconds, 1),
            o.Succeeded ? o.Data.edtFirmwareRev : "",
            o.Succeeded ? o.Data.edtCntCycles : "",
            o.Health.Level,
        };
        for (std::size_t i = 0; i < std::size(fields); ++i)
            csv += (i ? ";" : "") + Field(fields[i]);
        csv += '\n';
    }
    return csv;
}
