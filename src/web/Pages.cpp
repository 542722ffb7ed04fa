/*
 * Builds each HTML page as one string from the models it is handed: text from the data goes
 * through HtmlEscaped, and names placed in links through PathSegment. Every page starts with Head,
 * which links the style and script under /static and, when given a live value, marks the body
 * data-live and adds the status line, and ends with Foot. The overview and unit pages wrap what
 * the script replaces in elements of class live-part with fixed ids, so a fetched copy can be
 * swapped in part by part; read-out and error pages pass an empty live value and are never
 * updated.
 */
#include "web/Pages.h"

#include <ctime>

#include "common/Colors.h"
#include "unit/CodeTables.h"
#include "web/Plots.h"

namespace {

const char* HexDigits = "0123456789ABCDEF";

// Both format in UTC through gmtime_r, so the text does not depend on the server's time zone; the
// buffer of 40 holds either form for four-digit years.
std::string UtcText(std::int64_t t)
{
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return buf;
}

std::string IsoText(std::int64_t t)
{
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Uses the largest unit that still reads at least 2, truncating: 119 gives "119 s ago", 120 "2 min
// ago", 7199 "119 min ago", 7200 "2 h ago", 172800 "2 days ago"; a negative age means a read-out
// stamped after now.
std::string AgeText(std::int64_t seconds)
{
    if (seconds < 0)
        return "in the future";
    if (seconds < 120)
        return std::to_string(seconds) + " s ago";
    if (seconds < 2 * 3600)
        return std::to_string(seconds / 60) + " min ago";
    if (seconds < 2 * 86400)
        return std::to_string(seconds / 3600) + " h ago";
    return std::to_string(seconds / 86400) + " days ago";
}

// The datetime attribute gets the ISO form for machines, the element's text the readable UTC form.
std::string TimeCell(std::int64_t t) { return "<time datetime=\"" + IsoText(t) + "\">" + UtcText(t) + "</time>"; }

// The class level-<name> picks the colour in the style sheet, which defines it only for pass, warn
// and alarm.
std::string LevelBadge(THealthLevel level)
{
    const std::string name = LevelName(level);
    return "<span class=\"level level-" + name + "\">" + name + "</span>";
}

// The first finding that does not pass; the baseline's word when all pass.
std::string FirstReason(const THealthReport& report)
{
    const THealthFinding* raised = RaisingFinding(report);
    return raised ? raised->Reason : "every rule passes";
}

// A cell with its column's name, which a narrow screen shows beside the value.
std::string Cell(const char* column, const std::string& html, bool number = false)
{
    // number adds class num, right-aligned with figures of equal width.
    return std::string("<td data-label=\"") + column + "\"" + (number ? " class=\"num\"" : "") + ">" + html + "</td>";
}

std::string Head(std::string_view title, const std::string& live)
{
    std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                    "<title>" +
                    HtmlEscaped(title) +
                    " \u2013 Quadrelix</title>"
                    "<link rel=\"stylesheet\" href=\"/static/style.css\">"
                    "<script src=\"/static/page.js\" defer></script></head>\n<body";
    // live is the value the script starts from when it compares kept events, so a page built after
    // a read-out was kept does not fetch itself again for it.
    if (!live.empty())
        h += " data-live=\"" + HtmlEscaped(live) + "\"";
    h += ">\n<header><nav aria-label=\"Site\"><a href=\"/\">All units</a></nav><h1>" + HtmlEscaped(title) + "</h1>";
    // Only a live page gets the status line, the one element the script writes its state into.
    if (!live.empty())
        h += "<p id=\"status\" role=\"status\" aria-live=\"polite\">Live: connecting</p>";
    return h + "</header>\n";
}

const char* Foot = "<footer class=\"muted\">Quadrelix: read-only view of the history of read-outs.</footer>\n"
                   "</body></html>\n";

}  // namespace

// Escapes the five characters that matter in text and quoted attributes; every other byte, UTF-8
// included, passes unchanged.
std::string HtmlEscaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    return out;
}

std::string PathSegment(std::string_view text)
{
    std::string out;
    // Bytes are taken as unsigned so those of 128 and above pick high digits 8 to F; a space
    // becomes %20 and "/" %2F, so a unit name stays one path segment.
    for (unsigned char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HexDigits[c >> 4];
            out += HexDigits[c & 15];
        }
    }
    return out;
}

// Rows follow the order of units as given; nothing here sorts them.
std::string OverviewPage(const std::vector<TUnitStatus>& units, const std::string& live, std::int64_t now)
{
    // Indexed by the level's number, so levels must be 0 to 2; the list shows them alarm, warn,
    // pass whatever their numbers.
    int counts[3] = {0, 0, 0};
    for (const auto& u : units)
        ++counts[static_cast<int>(u.Health.Level)];
    std::string p = Head("Turning units", live);
    // counts and units are the live parts; their ids are what the script matches in a fetched
    // copy.
    p += "<main id=\"main\">\n<ul id=\"counts\" class=\"counts live-part\" aria-label=\"Units by health\">";
    for (THealthLevel l : {THealthLevel::Alarm, THealthLevel::Warn, THealthLevel::Pass})
        p += "<li>" + LevelBadge(l) + " " + std::to_string(counts[static_cast<int>(l)]) + "</li>";
    p += "<li>" + std::to_string(units.size()) + " units</li></ul>\n";
    // The filter stays outside the parts a live update replaces, so it keeps its text and focus.
    p += "<p><label for=\"filter\">Filter</label><input id=\"filter\" type=\"search\" "
         "placeholder=\"unit, health, reason\"> <span id=\"filter-count\" aria-live=\"polite\"></span></p>\n"
         "<div id=\"units\" class=\"live-part\">\n";
    p += "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"Units\"><table "
         "class=\"cards\"><caption>Every unit, the worst first</caption><thead><tr>"
         "<th scope=\"col\">Unit</th><th scope=\"col\">Health</th><th scope=\"col\">Reason</th>"
         "<th scope=\"col\">Last read-out</th><th scope=\"col\">Age</th><th scope=\"col\">Cycles</th>"
         "<th scope=\"col\">Read-outs</th><th scope=\"col\">From</th></tr></thead><tbody>\n";
    for (const auto& u : units) {
        const std::string reason = FirstReason(u.Health);
        const std::string source = SourceName(u.Last.Source);
        p += "<tr>";
        p += "<th scope=\"row\"><a href=\"/unit/" + PathSegment(u.Name) + "\">" + HtmlEscaped(u.Name) + "</a></th>";
        p += Cell("Health", LevelBadge(u.Health.Level)) + Cell("Reason", HtmlEscaped(reason));
        p += Cell("Last read-out",
                  "<a href=\"/readout/" + std::to_string(u.Last.Id) + "\">" + TimeCell(u.Last.TakenAt) + "</a>");
        // Ages count from now as passed in, so they stand still until the script fetches the page
        // again.
        p += Cell("Age", AgeText(now - u.Last.TakenAt)) + Cell("Cycles", std::to_string(u.Cycles), true) +
             Cell("Read-outs", std::to_string(u.Count), true) + Cell("From", HtmlEscaped(source)) + "</tr>\n";
    }
    p += "</tbody></table></div>\n</div>\n";
    p += "<p><a href=\"/api/units\">JSON</a> \u00b7 <a href=\"/metrics\">Prometheus metrics</a></p>\n</main>\n";
    return p + Foot;
}

namespace {

// The plots, each an image from this server with its content in words.
std::string Figures(const TUnitHistory& unit)
{
    std::size_t count = 0;
    // UnitPlots sets count to the length of the array it returns.
    const TPlotInfo* plots = UnitPlots(count);
    std::string p = "<h2>Trends</h2>\n<div class=\"plots\">";
    for (std::size_t i = 0; i < count; ++i) {
        const std::string text = PlotDescription(unit, plots[i].Name);
        // The ?n= carries the row count, so the image address changes when a read-out is added and
        // a cached plot is not shown in its place.
        p += std::string("<figure><img src=\"/unit/") + PathSegment(unit.Name) + "/plot/" + plots[i].Name +
             ".svg?n=" + std::to_string(unit.Rows.size()) + "\" alt=\"" + HtmlEscaped(text) +
             "\" width=\"800\" height=\"300\"><figcaption>" + HtmlEscaped(plots[i].Title) + "</figcaption></figure>";
    }
    return p + "</div>\n";
}

}  // namespace

std::string UnitPage(const TUnitHistory& unit, const std::string& live, std::int64_t now)
{
    std::string p = Head("Unit " + unit.Name, live);
    p += "<main id=\"main\">\n<div id=\"readouts\" class=\"live-part\">\n";
    // Health must hold at least one report, its last being the newest read-out's.
    const auto& last = unit.Health.back();
    p += "<p>Health now: " + LevelBadge(last.Level) + " " + HtmlEscaped(FirstReason(last)) + "</p>\n";
    p += Figures(unit);
    p += "<h2>Read-outs</h2>\n<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"Read-outs\"><table "
         "class=\"cards\"><caption>" +
         std::to_string(unit.Rows.size()) +
         " read-outs, the newest first</caption><thead><tr><th scope=\"col\">Read-out</th><th scope=\"col\">Taken</th>"
         "<th scope=\"col\">Age</th><th scope=\"col\">Health</th><th scope=\"col\">Reason</th>"
         "<th scope=\"col\">Cycles</th><th scope=\"col\">Segment</th><th scope=\"col\">After service</th>"
         "<th scope=\"col\">From</th></tr></thead><tbody>\n";
    // i runs from size minus one down to 0, so the newest, last in Rows, comes first; Health and
    // Trend are read at the same i and must be as long as Rows.
    for (std::size_t i = unit.Rows.size(); i-- > 0;) {
        const auto& r = unit.Rows[i];
        // Segment is counted from 0 and shown from 1.
        p += "<tr><th scope=\"row\"><a href=\"/readout/" + std::to_string(r.Id) + "\">" + std::to_string(r.Id) +
             "</a></th>" + Cell("Taken", TimeCell(r.TakenAt)) + Cell("Age", AgeText(now - r.TakenAt)) +
             Cell("Health", LevelBadge(unit.Health[i].Level)) +
             Cell("Reason", HtmlEscaped(FirstReason(unit.Health[i]))) +
             Cell("Cycles", std::to_string(unit.Trend[i].Cycles), true) +
             Cell("Segment", std::to_string(r.Segment + 1), true) +
             Cell("After service", r.AfterService ? "yes" : "no") + Cell("From", SourceName(r.Source)) + "</tr>\n";
    }
    p += "</tbody></table></div>\n";
    p += "<h2>Every rule on the newest read-out</h2>\n<ul>";
    for (const auto& f : last.Findings)
        p += "<li>" + LevelBadge(f.Level) + " " + HtmlEscaped(f.Reason) + "</li>";
    p += "</ul>\n</div>\n<p><a href=\"/api/unit/" + PathSegment(unit.Name) + "\">JSON</a></p>\n</main>\n";
    return p + Foot;
}

namespace {

std::string LampTables(const TUnitData& data)
{
    std::string p = "<div class=\"groups\">";
    std::string group;
    for (const auto& lamp : LampFields()) {
        // A new table opens each time the group changes, so LampFields must list a group's lamps
        // together or that group gets a second table.
        if (group != lamp.Group) {
            if (!group.empty())
                p += "</tbody></table>";
            group = lamp.Group;
            p += "<table><caption>" + HtmlEscaped(group) +
                 "</caption><thead><tr><th scope=\"col\">Lamp</th><th scope=\"col\">State</th></tr></thead><tbody>";
        }
        const bool on = data.*lamp.Member;
        // A lamp that lights red counts as a fault: its cell gets the fault class and the words on
        // (fault).
        const bool fault = lamp.Lit == clRed;
        p += "<tr><th scope=\"row\">" + HtmlEscaped(lamp.Caption) + "</th><td class=\"" +
             (on ? std::string("lamp-on") + (fault ? " fault" : "") : std::string("lamp-off")) + "\" data-lamp=\"" +
             lamp.Key + "\">" + (on ? (fault ? "on (fault)" : "on") : "off") + "</td></tr>";
    }
    return p + "</tbody></table></div>\n";
}

std::string AngleTable(const TUnitData& data)
{
    std::string p = "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"Angles\"><table><caption>The "
                    "last 50 angles (degrees)</caption><thead><tr>"
                    "<th scope=\"col\">Number</th>";
    for (const auto& list : AngleLists())
        p += "<th scope=\"col\">" + HtmlEscaped(list.Title) + "</th>";
    p += "</tr></thead><tbody>";
    for (int row = 0; row < AngleRowCount; ++row) {
        p += "<tr><th scope=\"row\">" + std::to_string(row) + "</th>";
        // data.Angles is indexed list first, then row, each cell's text coming from AngleCellText.
        for (int list = 0; list < AngleListCount; ++list)
            p += "<td class=\"num\">" + HtmlEscaped(AngleCellText(data.Angles[list][row])) + "</td>";
        p += "</tr>";
    }
    return p + "</tbody></table></div>\n";
}

std::string HistogramTable(const TUnitData& data)
{
    std::string p = "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"Cycle "
                    "times\"><table><caption>Cycle times</caption><thead><tr>"
                    "<th scope=\"col\">Cycle time</th><th scope=\"col\">Cycles</th></tr></thead><tbody>";
    for (int slot = 0; slot < CycleSlotCount; ++slot)
        p += "<tr><th scope=\"row\">" + HtmlEscaped(CycleSlotLabel(slot, TSlotLabel::Window)) +
             "</th><td class=\"num\">" + std::to_string(data.CycleCounts[slot]) + "</td></tr>";
    return p + "</tbody></table></div>\n";
}

}  // namespace

std::string ReadoutPage(const TKeptReadout& r)
{
    const std::string id = std::to_string(r.Row.Id);
    std::string p = Head("Read-out " + id + " of " + r.Row.Unit.Name, "");
    p += "<main id=\"main\">\n<p>Unit <a href=\"/unit/" + PathSegment(r.Row.Unit.Name) + "\">" +
         HtmlEscaped(r.Row.Unit.Name) + "</a>, taken " + TimeCell(r.Row.TakenAt) + " (" + OriginName(r.Row.Origin) +
         "), from " + SourceName(r.Row.Source) + ".";
    // Health is optional; without it the sentence ends after the source.
    if (r.Health)
        p += " Health: " + LevelBadge(r.Health->Level) + " " + HtmlEscaped(FirstReason(*r.Health));
    p += "</p>\n<h2>Downloads</h2><ul class=\"downloads\"><li><a href=\"/readout/" + id +
         "/file\" download>Data file (.csv)</a></li><li><a href=\"/readout/" + id +
         "/report.pdf\" download>Report (.pdf)</a></li><li><a href=\"/api/readout/" + id + "\">JSON</a></li></ul>\n";
    p += "<h2>Project information</h2><dl class=\"fields\"><dt>Location</dt><dd>" + HtmlEscaped(r.Data.Location) +
         "</dd><dt>Description</dt><dd>" + HtmlEscaped(r.Data.Description) + "</dd></dl>\n";
    p += "<h2>State</h2><dl class=\"fields\">";
    // TextFields gives each field's caption, key and member; the key becomes data-field, the value
    // is escaped.
    for (const auto& f : TextFields())
        p += "<dt>" + HtmlEscaped(f.Caption) + "</dt><dd data-field=\"" + f.Key + "\">" +
             HtmlEscaped(r.Data.*f.Member) + "</dd>";
    // Current Angle follows the listed fields as one more entry of the same list.
    p += "<dt>Current Angle</dt><dd>" + HtmlEscaped(r.Data.CurrentAngle) + "</dd></dl>\n";
    p += "<h2>Lamps</h2>\n" + LampTables(r.Data);
    p += "<h2>Statistic</h2>\n" + AngleTable(r.Data) + HistogramTable(r.Data);
    return p + "</main>\n" + Foot;
}

std::string ErrorPage(int status, std::string_view title, std::string_view detail)
{
    // The status appears only in the title, which Head escapes; the detail is the whole body.
    return Head(std::to_string(status) + " " + std::string(title), "") + "<main id=\"main\"><p>" + HtmlEscaped(detail) +
           "</p></main>\n" + Foot;
}
