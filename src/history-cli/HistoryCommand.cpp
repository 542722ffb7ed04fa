/*
 * Runs the history tool's commands. RunHistoryCommand reads the command line into a TArgs and
 * checks it against kCommands and the rules on which options belong to which command. It then
 * reads --drift-floor into the health limits, falls back to the configured server, and hands over
 * to RunCommand. status, sync and copy go to Forwarding, which opens the local SQLite file and a
 * PostgreSQL store. Every other command opens one store: the server, unless --local is given or
 * the command is import. Each command builds its whole output as text (aligned columns, CSV or
 * JSON), writes it to standard output and answers with an exit code.
 */
#include "history-cli/HistoryCommand.h"

#include <unistd.h>

#include <QGuiApplication>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Numbers.h"
#include "common/OptionReader.h"
#include "common/ProgramInfo.h"
#include "common/WholeFile.h"
#include "history-cli/HistoryReport.h"
#include "history-cli/Import.h"
#include "history/Health.h"
#include "history/Forwarder.h"
#include "history/HealthEvents.h"
#include "history/HistoryStore.h"
#include "history/PgDatabase.h"
#include "history/PgHistoryStore.h"
#include "history/SqliteHistoryStore.h"
#include "history/Trend.h"
#include "unit/SystemTexts.h"

namespace {

// Filled by the callbacks of HistoryOptions and by ReadArguments, then checked by CheckArguments
// before any command reads it.
struct TArgs {
    std::string Database;  // the local file; empty: the default one
    std::string Server;    // the plant's server (setting `database`); empty: none
    std::string To;        // copy: the server to copy to
    bool Local = false;    // read the PC's own file even with a server
    // The first operand; empty when none was given, which CheckArguments refuses.
    std::string Command;
    std::vector<std::string> Operands;
    std::map<std::string, std::string> Options;  // "--format" -> "json"
    bool Clear = false;
    THealthLimits Limits;  // the defaults, but for what the plant set
};

// Each callback writes into `a` by reference, so `a` must outlive the parse. --database goes to
// Server or to Database depending on IsServerDatabase, so a URL and a file never share a field.
// The other values land in Options under their "--name" keys, which the commands look up.
TOptionTable HistoryOptions(TArgs& a)
{
    using V = TOption::TValue;
    return {
        {"database", V::Required, "FILE|URL",
         "the history file (default $XDG_DATA_HOME/quadrelix/history.sqlite),\n"
         "or the plant's server (postgresql://...; default: the setting database\n"
         "of quadrelix.conf)",
         [&a](const std::string& v) { (IsServerDatabase(v) ? a.Server : a.Database) = v; }},
        {"local", V::None, "", "read the PC's own file, not the plant's server",
         [&a](const std::string&) { a.Local = true; }},
        {"to", V::Required, "URL", "copy: the server to copy the whole local history to",
         [&a](const std::string& v) { a.To = v; }},
        {"format", V::Required, "FORMAT", "trend: csv or json; health, events: json",
         [&a](const std::string& v) { a.Options["--format"] = v; }},
        {"pdf", V::Required, "FILE", "report: the PDF to write",
         [&a](const std::string& v) { a.Options["--pdf"] = v; }},
        {"drift-floor", V::Required, "DEG", "list, health: no stop drift below this (default 0.1)",
         [&a](const std::string& v) { a.Options["--drift-floor"] = v; }},
        {"clear", V::None, "", "service: take the mark away", [&a](const std::string&) { a.Clear = true; }},
        {"since", V::Required, "TIME", "events: those of read-outs taken since then",
         [&a](const std::string& v) { a.Options["--since"] = v; }},
    };
}

std::string UsageText()
{
    // A throwaway TArgs: the table is built only for its help text, and none of its callbacks run.
    TArgs unused;
    return "Usage: quadrelix-history [--database FILE|URL] [--local] COMMAND [ARGUMENTS]\n"
           "Keeps every read-out of every turning unit and shows how each unit changes.\n"
           "\n"
           "Commands:\n"
           "  import FILE|DIR...           add saved data files (a folder: its *.csv files)\n"
           "  list [UNIT]                  the units, or one unit's read-outs\n"
           "  show ID                      a read-out as its data file, on standard output\n"
           "  trend UNIT [--format csv|json]\n"
           "                               one row per read-out: counters, angles, cycle times\n"
           "  health [UNIT] [--format json]\n"
           "                               the health rules for one unit or all\n"
           "  report UNIT --pdf FILE       the trend report as PDF\n"
           "  service ID [--clear]         mark a read-out as taken after a service: the\n"
           "                               health rules compare later ones with it\n"
           "  status                       how many read-outs wait for the plant's server\n"
           "  sync                         forward what waits to the plant's server\n"
           "  copy --to URL                forward the whole local history to a server\n"
           "  events [UNIT] [--since TIME] [--format json]\n"
           "                               the changes of health (pass, warn, alarm), oldest\n"
           "                               first; TIME as 2026-03-01 or 2026-03-01T08:00[Z]\n"
           "\n"
           "Options (--name VALUE or --name=VALUE, each at most once):\n" +
           OptionHelp(HistoryOptions(unused)) +
           "\n"
           "Exit status:\n"
           "  0  success; health: every rule passes\n"
           "  1  health: a rule warns\n"
           "  2  bad arguments\n"
           "  3  health: a rule alarms\n"
           "  4  the history cannot be opened, read or written\n"
           "  5  no such read-out or unit\n"
           "  6  import: a file was refused (the others are kept)\n"
           "  7  report: \"Cannot write this file!\"\n";
}

int Usage(const std::string& complaint)
{
    // One line, and where to read more: the whole usage would bury the reason.
    std::fprintf(stderr, "quadrelix-history: %s; see \"quadrelix-history --help\"\n", complaint.c_str());
    // Returned so that a caller can pass it straight on as the exit code.
    return ExitUsage;
}

// Pads to a width in characters, not bytes: unit names are UTF-8.
std::string Padded(const std::string& s, std::size_t width)
{
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). "Zähler" is 7 bytes but
    // 6 characters, so a width of 30 adds 24 spaces.
    std::size_t chars = 0;
    for (const unsigned char c : s)
        chars += (c & 0xC0) != 0x80;
    // A string that is already as wide or wider is returned whole, never cut.
    return chars >= width ? s : s + std::string(width - chars, ' ');
}

std::string LocalTime(std::int64_t t)
{
    // For people, in the process's time zone; UtcTime serves the JSON output, with a trailing Z.
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    ::localtime_r(&tt, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

std::string UtcTime(std::int64_t t)
{
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    ::gmtime_r(&tt, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A CSV field: quoted when it holds a separator, a quote or a line end.
std::string CsvField(const std::string& s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string out = "\"";
    // An embedded quote is doubled: a"b becomes "a""b".
    for (const char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Numbers for scripts: a point as separator whatever the locale; a value
// that does not exist is empty (CSV) or null (JSON).
std::string Number(double v, bool json) { return std::isfinite(v) ? FormatFixed(v, 3) : json ? "null" : ""; }

// What the operator may have meant by a unit that is not there.
std::string Suggestion(const std::vector<std::string>& near)
{
    if (near.empty())
        return "; \"quadrelix-history list\" shows every unit";
    std::string text = "; did you mean ";
    // For near = {a, b, c} this builds: did you mean "a", "b" or "c"?; for a single name, just
    // that name.
    for (std::size_t i = 0; i < near.size(); ++i)
        text += std::string(i == 0 ? "" : i + 1 == near.size() ? " or " : ", ") + "\"" + near[i] + "\"";
    return text + "?";
}

// The unit's read-outs, or an error message and ExitNotFound.
std::optional<std::vector<TReadoutRow>> UnitReadouts(IHistoryStore& store, const std::string& unit)
{
    const auto key = FindUnit(store, unit);
    // An unknown unit and a known one without read-outs both end up empty here; only the unknown
    // one gets the suggestion.
    auto rows = key ? store.Readouts(*key) : std::vector<TReadoutRow>();
    if (rows.empty()) {
        std::fprintf(stderr, "quadrelix-history: no read-outs of the unit \"%s\" in %s%s\n", unit.c_str(),
                     store.Where().c_str(), key ? "" : Suggestion(NearUnitNames(store, unit)).c_str());
        return std::nullopt;
    }
    return rows;
}

THealthLevel LastLevel(const std::vector<TTrendRow>& trend, const THealthLimits& limits)
{
    // An empty trend counts as passing; otherwise the health of the newest row is used.
    return trend.empty() ? THealthLevel::Pass : HealthOf(trend, trend.size() - 1, limits).Level;
}

int List(IHistoryStore& store, const TArgs& a)
{
    if (a.Operands.empty()) {
        // The location, port and PC are the last read-out's.
        std::printf("%-30s %9s  %-19s  %-19s  %-6s  %-8s  %-20s  %-20s  %s\n", "UNIT", "READ-OUTS", "FIRST", "LAST",
                    "HEALTH", "NAMED BY", "LOCATION", "PORT", "PC");
        const auto units = store.Units();
        std::vector<TUnitKey> keys;
        for (const auto& u : units)
            keys.push_back(u.Unit);
        // Trends are fetched in one call, and trends[i] is read as the trend of units[i], so
        // Trends must answer in the order of keys.
        const auto trends = store.Trends(keys);
        for (std::size_t i = 0; i < units.size(); ++i)
            std::printf("%s %9d  %-19s  %-19s  %-6s  %-8s  %s  %s  %s\n", Padded(units[i].Unit.Name, 30).c_str(),
                        units[i].Count, LocalTime(units[i].First).c_str(), LocalTime(units[i].Last).c_str(),
                        LevelName(LastLevel(trends[i], a.Limits)), NamedByText(units[i].Unit.Named),
                        Padded(units[i].Location, 20).c_str(), Padded(units[i].Port, 20).c_str(),
                        units[i].Host.c_str());
        return ExitOk;
    }
    // With a unit, each read-out's health is computed at its own index in the trend, so it shows
    // the health as it stood then, not as of the newest read-out.
    const auto rows = UnitReadouts(store, a.Operands[0]);
    if (!rows)
        return ExitNotFound;
    const auto trend = TrendOf(*rows);
    std::printf("%8s  %-19s  %-7s  %7s  %12s  %-6s  %-20s  %-20s  %-20s  %s\n", "ID", "TAKEN", "SOURCE", "SEGMENT",
                "CYCLES", "HEALTH", "LOCATION", "PORT", "PC", "NOTE");
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const auto& r = (*rows)[i];
        std::string note;
        if (r.AfterService)
            note = "after service";
        // When a row has both notes, they are joined with "; ".
        if (r.Origin == TTakenAtOrigin::FileTime)
            note += std::string(note.empty() ? "" : "; ") + "date from the file's time";
        std::printf("%8lld  %-19s  %-7s  %7d  %12lld  %-6s  %s  %s  %s  %s\n", static_cast<long long>(r.Id),
                    LocalTime(r.TakenAt).c_str(), SourceName(r.Source), r.Segment,
                    static_cast<long long>(r.Values.Cycles), LevelName(HealthOf(trend, i, a.Limits).Level),
                    Padded(r.Location, 20).c_str(), Padded(r.Port, 20).c_str(), Padded(r.Host, 20).c_str(),
                    note.c_str());
    }
    return ExitOk;
}

int Show(IHistoryStore& store, const TArgs& a)
{
    const std::string& text = a.Operands.at(0);
    std::size_t used = 0;
    long long id = 0;
    try {
        // The number must use the whole operand. "12x" leaves used at 2 of 3 characters, and "x"
        // throws, which sets used to 0; both are refused below, as is an empty operand.
        id = std::stoll(text, &used);
    } catch (...) {
        used = 0;
    }
    if (used != text.size() || used == 0)
        return Usage("show: \"" + text + "\" is not a read-out number");
    // An unknown id gives no bytes, which ends as ExitNotFound rather than a usage error.
    const auto bytes = store.Bytes(id);
    if (!bytes) {
        std::fprintf(stderr, "quadrelix-history: no read-out %lld in %s\n", id, store.Where().c_str());
        return ExitNotFound;
    }
    // The data file's bytes go out unchanged. A failed write or flush, as into a closed pipe,
    // gives ExitHistory rather than a silent success.
    if (std::fwrite(bytes->data(), 1, bytes->size(), stdout) != bytes->size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "quadrelix-history: cannot write to standard output\n");
        return ExitHistory;
    }
    return ExitOk;
}

int Trend(IHistoryStore& store, const TArgs& a, bool json)
{
    const auto rows = UnitReadouts(store, a.Operands[0]);
    if (!rows)
        return ExitNotFound;
    const auto trend = TrendOf(*rows);
    struct TColumn {
        const char* Name;
        std::function<std::string(const TTrendRow&)> Value;
        bool Text;
    };
    const auto n = [json](double v) { return Number(v, json); };
    const auto i = [](std::int64_t v) { return std::to_string(v); };
    // One table drives both formats, so the CSV header, the CSV values and the JSON keys keep one
    // order. Text marks the values JSON must quote (only the date); numbers go bare, and Number
    // gives null for a missing one. JSON dates are UTC; CSV dates are local.
    const std::vector<TColumn> columns = {
        {"id", [&](const TTrendRow& t) { return i(t.Id); }, false},
        {"date", [&](const TTrendRow& t) { return json ? UtcTime(t.TakenAt) : LocalTime(t.TakenAt); }, true},
        {"segment", [&](const TTrendRow& t) { return std::to_string(t.Segment); }, false},
        {"cycles", [&](const TTrendRow& t) { return i(t.Cycles); }, false},
        {"overruns_frw", [&](const TTrendRow& t) { return i(t.OverrunsFrw); }, false},
        {"overruns_bkw", [&](const TTrendRow& t) { return i(t.OverrunsBkw); }, false},
        {"aborts", [&](const TTrendRow& t) { return i(t.Aborts); }, false},
        {"overruns_frw_per_1000", [&](const TTrendRow& t) { return n(t.OverrunsFrwPer1000); }, false},
        {"overruns_bkw_per_1000", [&](const TTrendRow& t) { return n(t.OverrunsBkwPer1000); }, false},
        {"aborts_per_1000", [&](const TTrendRow& t) { return n(t.AbortsPer1000); }, false},
        {"stop_frw_mean", [&](const TTrendRow& t) { return n(t.StopFrw.Mean); }, false},
        {"stop_frw_spread", [&](const TTrendRow& t) { return n(t.StopFrw.Spread); }, false},
        {"stop_bkw_mean", [&](const TTrendRow& t) { return n(t.StopBkw.Mean); }, false},
        {"stop_bkw_spread", [&](const TTrendRow& t) { return n(t.StopBkw.Spread); }, false},
        {"brake_frw_mean", [&](const TTrendRow& t) { return n(t.BrakeFrw.Mean); }, false},
        {"brake_frw_spread", [&](const TTrendRow& t) { return n(t.BrakeFrw.Spread); }, false},
        {"brake_bkw_mean", [&](const TTrendRow& t) { return n(t.BrakeBkw.Mean); }, false},
        {"brake_bkw_spread", [&](const TTrendRow& t) { return n(t.BrakeBkw.Spread); }, false},
        {"cycle_time_median_s", [&](const TTrendRow& t) { return n(t.CycleMedian); }, false},
        {"cycle_time_p90_s", [&](const TTrendRow& t) { return n(t.CycleP90); }, false},
    };
    std::string out;
    if (json) {
        out = "[";
        for (std::size_t r = 0; r < trend.size(); ++r) {
            // Rows are separated by ",\n {", so each object starts on its own line with no
            // trailing comma.
            out += r ? ",\n {" : "\n {";
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const std::string v = columns[c].Value(trend[r]);
                out += (c ? ", " : "") + JsonString(columns[c].Name) + ": " + (columns[c].Text ? JsonString(v) : v);
            }
            out += "}";
        }
        out += "\n]\n";
    } else {
        for (std::size_t c = 0; c < columns.size(); ++c)
            out += (c ? "," : "") + std::string(columns[c].Name);
        out += "\n";
        for (const auto& row : trend) {
            for (std::size_t c = 0; c < columns.size(); ++c)
                out += (c ? "," : "") + CsvField(columns[c].Value(row));
            out += "\n";
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return ExitOk;
}

int Health(IHistoryStore& store, const TArgs& a, bool json)
{
    std::vector<TUnitKey> units;
    if (!a.Operands.empty()) {
        // UnitReadouts prints the complaint when the unit is missing; FindUnit is then asked again
        // for the unit's key.
        if (!UnitReadouts(store, a.Operands[0]))
            return ExitNotFound;
        units.push_back(*FindUnit(store, a.Operands[0]));
    } else {
        // The names alone: counting every unit's read-outs is a plant's
        // slowest question.
        units = store.UnitKeys();
    }
    THealthLevel worst = THealthLevel::Pass;
    std::string out = json ? "[" : "";
    // One call fetches every unit's trend, and trends[u] is read as the trend of units[u].
    const auto trends = store.Trends(units);
    for (std::size_t u = 0; u < units.size(); ++u) {
        const auto& trend = trends[u];
        // Health is judged on the newest row, against the baseline row that the report names.
        const THealthReport report = HealthOf(trend, trend.size() - 1, a.Limits);
        // Levels are compared by their enum values, so worst keeps the largest level seen across
        // all units.
        worst = static_cast<int>(report.Level) > static_cast<int>(worst) ? report.Level : worst;
        const TTrendRow& last = trend.back();
        const TTrendRow& base = trend[report.Baseline];
        if (json) {
            out += std::string(u ? "," : "") + "\n {\"unit\": " + JsonString(units[u].Name) +
                   ", \"level\": " + JsonString(LevelName(report.Level)) + ", \"readout\": " + std::to_string(last.Id) +
                   ", \"date\": " + JsonString(UtcTime(last.TakenAt)) + ", \"baseline\": " + std::to_string(base.Id) +
                   ", \"baseline_date\": " + JsonString(UtcTime(base.TakenAt)) +
                   ", \"baseline_readouts\": " + std::to_string(report.BaselineRows) +
                   ", \"baseline_complete\": " + (report.BaselineComplete ? "true" : "false") +
                   ", \"named_by\": " + JsonString(NamedByText(units[u].Named)) + ", \"findings\": [";
            for (std::size_t f = 0; f < report.Findings.size(); ++f) {
                const auto& x = report.Findings[f];
                out += std::string(f ? ", " : "") + "{\"rule\": " + JsonString(x.Rule) +
                       ", \"level\": " + JsonString(LevelName(x.Level)) + ", \"reason\": " + JsonString(x.Reason) + "}";
            }
            out += "]}";
            continue;
        }
        // One summary line per unit; "so far" marks a baseline that is not yet complete. Below it,
        // each finding's level name is padded with spaces to 6 characters before its reason.
        out += units[u].Name + ": " + LevelName(report.Level) + " (read-out " + std::to_string(last.Id) + " of " +
               LocalTime(last.TakenAt) + " against the baseline " + std::to_string(base.Id) + " of " +
               LocalTime(base.TakenAt) + ", " + std::to_string(report.BaselineRows) +
               (report.BaselineRows == 1 ? " read-out" : " read-outs") + (report.BaselineComplete ? "" : " so far") +
               ")\n";
        // One unit: every rule; all units: what does not pass.
        for (const auto& f : report.Findings)
            if (!a.Operands.empty() || f.Level != THealthLevel::Pass)
                out += std::string("  ") + LevelName(f.Level) +
                       std::string(6 - std::string(LevelName(f.Level)).size(), ' ') + f.Reason + "\n";
    }
    if (json)
        out += "\n]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    // ExitAlarm when any unit alarms, ExitWarn when the worst level is a warning, else ExitOk.
    return worst == THealthLevel::Alarm ? ExitAlarm : worst == THealthLevel::Warn ? ExitWarn : ExitOk;
}

int Report(IHistoryStore& store, const TArgs& a, int argc, char** argv)
{
    const auto rows = UnitReadouts(store, a.Operands[0]);
    if (!rows)
        return ExitNotFound;
    // Drawing needs the application object, not a display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    // CheckArguments has made sure --pdf comes with report, so at() finds it.
    const std::string& pdf = a.Options.at("--pdf");
    try {
        WriteHistoryReport(pdf, a.Operands[0], *rows, DescriptionOf(store, rows->back().Id));
    } catch (const EWholeFile& e) {
        std::fprintf(stderr, "quadrelix-history: %s %s\n", SystemText::CannotWriteFile, e.what());
        return ExitCannotWrite;
    }
    return ExitOk;
}

int Service(IHistoryStore& store, const TArgs& a)
{
    char* end = nullptr;
    // Refused unless strtoll consumes the whole operand: for "12a", end points at "a".
    const long long id = std::strtoll(a.Operands[0].c_str(), &end, 10);
    if (a.Operands[0].empty() || *end)
        return Usage("service: \"" + a.Operands[0] + "\" is not a read-out number");
    // The mark may change the unit's health now (its newest read-out begins
    // a new baseline): the event goes with the mark.
    TSqlTransaction transaction(store.Database());
    if (!store.SetAfterService(id, !a.Clear)) {
        std::fprintf(stderr, "quadrelix-history: no read-out %lld in %s\n", id, store.Where().c_str());
        return ExitNotFound;
    }
    // The row is looked up after the mark is set, so the health change is judged with the mark in
    // place.
    if (const auto row = store.Readout(id))
        NoteHealthChange(store, row->Unit);
    transaction.Commit();
    return ExitOk;
}

// "2026-03-01", "2026-03-01 08:00", "2026-03-01T08:00:30": local time; a
// trailing Z: UTC. Nothing when it is no such time.
std::optional<std::int64_t> ParseSince(std::string text)
{
    // A trailing Z is stripped, and it selects timegm over mktime.
    const bool utc = !text.empty() && text.back() == 'Z';
    if (utc)
        text.pop_back();
    // A T at index 10, right after the date, becomes a space, so the same formats read both
    // spellings.
    if (text.size() > 10 && text[10] == 'T')
        text[10] = ' ';
    // The longest format comes first, and each must consume the whole text (*end is the
    // terminator), so a time without seconds fails the first format and matches the second.
    for (const char* format : {"%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%d"}) {
        std::tm tm{};
        const char* end = ::strptime(text.c_str(), format, &tm);
        if (!end || *end)
            continue;
        // -1 lets mktime decide whether summer time applied at that local moment; timegm ignores
        // the field.
        tm.tm_isdst = -1;
        return static_cast<std::int64_t>(utc ? ::timegm(&tm) : std::mktime(&tm));
    }
    return std::nullopt;
}

int Events(IHistoryStore& store, const TArgs& a, bool json)
{
    THealthEventFilter filter;
    if (!a.Operands.empty()) {
        if (!UnitReadouts(store, a.Operands[0]))
            return ExitNotFound;
        // Set only after UnitReadouts has confirmed the unit, so FindUnit finds it here.
        filter.Unit = FindUnit(store, a.Operands[0]);
    }
    if (const auto since = a.Options.find("--since"); since != a.Options.end()) {
        const auto t = ParseSince(since->second);
        if (!t)
            return Usage("--since: \"" + since->second + "\" is not a time such as 2026-03-01 or 2026-03-01T08:00");
        filter.Since = *t;
    }
    std::string out = json ? "[" : "";
    if (!json)
        out += "TAKEN                UNIT                            FROM   TO     READ-OUT  REASONS\n";
    const auto events = HealthEvents(store, filter);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const THealthEvent& e = events[i];
        if (json) {
            out += std::string(i ? "," : "") + "\n {\"id\": " + std::to_string(e.Id) +
                   ", \"unit\": " + JsonString(e.Unit.Name) +
                   ", \"named_by\": " + JsonString(NamedByText(e.Unit.Named)) +
                   ", \"from\": " + JsonString(LevelName(e.From)) + ", \"to\": " + JsonString(LevelName(e.To)) +
                   ", \"readout\": " + std::to_string(e.ReadoutId) + ", \"date\": " + JsonString(UtcTime(e.At)) +
                   ", \"recorded\": " + JsonString(UtcTime(e.RecordedAt)) + ", \"reasons\": [";
            for (std::size_t r = 0; r < e.Reasons.size(); ++r)
                out += (r ? ", " : "") + JsonString(e.Reasons[r]);
            out += "]}";
            continue;
        }
        char line[96];
        std::snprintf(line, sizeof line, "  %-5s  %-5s  %8lld  ", LevelName(e.From), LevelName(e.To),
                      static_cast<long long>(e.ReadoutId));
        // Reasons after the first go on new lines indented 77 spaces: 19 for the time, 2 spaces,
        // 30 for the name and 26 for the fixed fields in line. That way they line up under the
        // first reason.
        out += LocalTime(e.At) + "  " + Padded(e.Unit.Name, 30) + line;
        for (std::size_t r = 0; r < e.Reasons.size(); ++r)
            out += (r ? "\n" + std::string(77, ' ') : "") + e.Reasons[r];
        out += "\n";
    }
    if (json)
        out += "\n]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return ExitOk;
}

// The operands each command takes: at least, at most.
struct TCommandShape {
    const char* Name;
    std::size_t Min, Max;
};
// import takes any number of paths from one upward (SIZE_MAX); status, sync and copy take none.
constexpr TCommandShape kCommands[] = {
    {"import", 1, SIZE_MAX}, {"list", 0, 1},   {"show", 1, 1}, {"trend", 1, 1}, {"health", 0, 1}, {"report", 1, 1},
    {"service", 1, 1},       {"status", 0, 0}, {"sync", 0, 0}, {"copy", 0, 0},  {"events", 0, 1},
};

// Reads the command line into a; an exit code when the program ends here
// (--help, --version or a usage error).
std::optional<int> ReadArguments(int argc, char** argv, TArgs& a)
{
    TOptionsRead read;
    try {
        read = ReadOptions(HistoryOptions(a), std::vector<std::string>(argv + 1, argv + argc), true);
    } catch (const EUsage& e) {
        return Usage(e.what());
    }
    if (read.Mode == TOptionsRead::TMode::Help) {
        std::fputs(UsageText().c_str(), stdout);
        return ExitOk;
    }
    if (read.Mode == TOptionsRead::TMode::Version) {
        std::printf("quadrelix-history %s\n", kQuadrelixVersion);
        return ExitOk;
    }
    // The first operand names the command and the rest are its operands; with no operands, Command
    // stays empty for CheckArguments to refuse.
    if (!read.Operands.empty()) {
        a.Command = read.Operands.front();
        a.Operands.assign(read.Operands.begin() + 1, read.Operands.end());
    }
    return std::nullopt;
}

std::string FormatOf(const TArgs& a)
{
    const auto format = a.Options.find("--format");
    // Empty without --format, so the callers' comparisons with "json" are then false.
    return format == a.Options.end() ? std::string() : format->second;
}

// Refuses a command that does not exist and options or operands that do not
// fit the command: the exit code of the complaint, or nullopt when all fit.
std::optional<int> CheckArguments(const TArgs& a)
{
    if (a.Command.empty())
        return Usage("a command is needed");
    const TCommandShape* shape = nullptr;
    for (const auto& c : kCommands)
        if (a.Command == c.Name)
            shape = &c;
    if (!shape)
        return Usage("unknown command " + a.Command);
    if (a.Operands.size() < shape->Min || a.Operands.size() > shape->Max)
        return Usage(a.Command + ": wrong number of arguments");
    const std::string format = FormatOf(a);
    const bool json = format == "json";
    // --format is accepted as csv or json for trend, and only as json for health and events; on
    // any other command it is refused.
    if (a.Options.count("--format") && !((a.Command == "trend" && (format == "csv" || json)) ||
                                         ((a.Command == "health" || a.Command == "events") && json)))
        return Usage("--format " + format + " is not one of " + a.Command + "'s formats");
    // Each != checks both directions: report without --pdf and --pdf without report are both
    // refused, each with its own message. --to works the same way for copy.
    if ((a.Command == "report") != (a.Options.count("--pdf") == 1))
        return Usage(a.Command == "report" ? "report needs --pdf FILE" : "--pdf belongs to report");
    if ((a.Command == "copy") != !a.To.empty())
        return Usage(a.Command == "copy" ? "copy needs --to URL" : "--to belongs to copy");
    if (a.Clear && a.Command != "service")
        return Usage("--clear belongs to service");
    if (a.Options.count("--since") && a.Command != "events")
        return Usage("--since belongs to events");
    // Only the placement of --drift-floor is checked here; its value is read later, in
    // RunHistoryCommand.
    if (a.Options.count("--drift-floor") && a.Command != "list" && a.Command != "health")
        return Usage("--drift-floor belongs to list and health");
    return std::nullopt;
}

// The file given by --database, else the default history path.
std::string LocalPath(const TArgs& a) { return a.Database.empty() ? DefaultHistoryPath() : a.Database; }

// The commands between the PC's file and the plant's server.
int Forwarding(const TArgs& a)
{
    // Always the PC's file: status counts what waits in it, and sync and copy read from it.
    TSqliteHistoryStore local(LocalPath(a));
    if (a.Command == "status") {
        const TWaiting waiting = local.WaitingSummary();
        // status connects to no server; it only reports what the local file holds.
        if (a.Server.empty())
            std::printf("no server set (setting database); the history is this PC's file %s\n", local.Where().c_str());
        else if (waiting.Count == 0)
            std::printf("nothing waits for the server %s\n", ServerNameOf(a.Server).c_str());
        else
            std::printf("%lld read-outs wait for the server %s, since %s\n", static_cast<long long>(waiting.Count),
                        ServerNameOf(a.Server).c_str(), LocalTime(waiting.Since).c_str());
        return ExitOk;
    }
    // copy sends to --to; sync sends to the server from --database or from the setting.
    const std::string target = a.Command == "copy" ? a.To : a.Server;
    if (target.empty()) {
        std::fprintf(stderr,
                     "quadrelix-history: no server set (setting database in quadrelix.conf, or --database URL)\n");
        return ExitUsage;
    }
    // A failure at the connect or half-way: what waits stays, and sync says how much.
    const auto failed = [&](const EHistory& e) {
        std::fprintf(stderr, "quadrelix-history: %s\n", e.what());
        // Only sync adds the count still waiting, read again from the local file.
        if (a.Command == "sync") {
            const TWaiting waiting = local.WaitingSummary();
            std::fprintf(stderr, "quadrelix-history: %lld read-outs still wait, since %s\n",
                         static_cast<long long>(waiting.Count), LocalTime(waiting.Since).c_str());
        }
        return ExitHistory;
    };
    std::unique_ptr<TPgHistoryStore> opened;
    try {
        opened = std::make_unique<TPgHistoryStore>(target);
    } catch (const EHistory& e) {
        return failed(e);
    }
    TPgHistoryStore& server = *opened;
    const bool tty = ::isatty(2);
    bool shown = false;
    // Progress is drawn only when standard error is a terminal, overwritten in place with \r;
    // shown records that a newline is needed before the next message.
    const auto progress = [&](std::int64_t sent, std::int64_t total) {
        if (tty) {
            std::fprintf(stderr, "\r%lld of %lld", static_cast<long long>(sent), static_cast<long long>(total));
            shown = true;
        }
    };
    std::int64_t sent = 0;
    try {
        sent = a.Command == "copy" ? CopyAll(local, server, progress) : ForwardWaiting(local, server, progress);
    } catch (const EHistory& e) {
        // Ends the progress line first, so the error starts on a line of its own.
        if (shown)
            std::fputc('\n', stderr);
        return failed(e);
    }
    if (shown)
        std::fputc('\n', stderr);
    std::printf("%lld read-outs forwarded to %s\n", static_cast<long long>(sent), server.Where().c_str());
    return ExitOk;
}

// Runs the checked command on the history.
int RunCommand(const TArgs& a, int argc, char** argv)
{
    const bool json = FormatOf(a) == "json";
    try {
        if (a.Command == "status" || a.Command == "sync" || a.Command == "copy")
            return Forwarding(a);
        // A read-out is kept on the PC first, and forwarded from there.
        const bool plant = !a.Server.empty() && !a.Local && a.Command != "import";
        // import always writes the local file and forwards afterwards; --local forces the local
        // file for the other commands too.
        const auto opened = OpenHistoryStore(plant ? a.Server : a.Database);
        IHistoryStore& store = *opened;
        if (a.Command == "import") {
            // Progress goes to standard error only when it is a terminal; the refusals always go
            // there.
            const TImportOutcome o = ImportPaths(store, a.Operands, stderr, ::isatty(2) ? stderr : nullptr);
            std::printf("%d added, %d already known, %d refused\n", o.Added, o.Known, o.Refused);
            // ForwardOnce gets the local file's path, the default one when --database named none.
            ForwardOnce(LocalPath(a), a.Server, "quadrelix-history");
            // Any refused file turns the exit status into ExitRefused, though the other files stay
            // added.
            return o.Refused ? ExitRefused : ExitOk;
        }
        if (a.Command == "list")
            return List(store, a);
        if (a.Command == "show")
            return Show(store, a);
        if (a.Command == "trend")
            return Trend(store, a, json);
        if (a.Command == "health")
            return Health(store, a, json);
        if (a.Command == "report")
            return Report(store, a, argc, argv);
        if (a.Command == "events")
            return Events(store, a, json);
        // After CheckArguments and the branches above, the only command left is service.
        return Service(store, a);
    } catch (const EHistory& e) {
        std::fprintf(stderr, "quadrelix-history: %s\n", e.what());
        return ExitHistory;
    }
}

}  // namespace

int RunHistoryCommand(int argc, char** argv)
{
    TArgs a;
    if (const std::optional<int> exit = ReadArguments(argc, argv, a))
        return *exit;
    if (const std::optional<int> exit = CheckArguments(a))
        return *exit;
    // Read only after CheckArguments has accepted --drift-floor for list or health.
    if (const auto floor = a.Options.find("--drift-floor"); floor != a.Options.end()) {
        std::size_t used = 0;
        const double deg = ReadNumber(floor->second, &used);
        // The whole text must be a number from 0 to 360; the negated test also refuses NaN, for
        // which both comparisons are false.
        if (used == 0 || used != floor->second.size() || !(deg >= 0 && deg <= 360))
            return Usage("--drift-floor: \"" + floor->second + "\" is not an angle from 0 to 360 degrees");
        a.Limits[THealthSetting::DriftFloor] = deg;
    }
    // The setting fills Server only when --database gave no URL, so the command line wins.
    if (a.Server.empty())
        a.Server = DatabaseSetting();
    return RunCommand(a, argc, argv);
}
