/*
 * Keeps a log of each unit's health-level changes in the health_events table and reads it back.
 * NoteHealthChange compares the newest read-out's report with the level of the unit's latest
 * event, which AnnouncedLevel fetches. It inserts a row only when the two differ, inside one
 * transaction. The reasons are stored as text joined by newlines and split again by EventOf.
 * HealthEvents and HealthEventById read rows through the shared column list, and MoveHealthEvents
 * re-points events at another read-out.
 */
#include "history/HealthEvents.h"

#include <ctime>
#include <sstream>

#include "history/Trend.h"

namespace {

// EventOf reads these columns by position, so this order must stay in step with it.
const char* const kEventColumns =
    "SELECT id, unit, named, from_level, to_level, reasons, readout_id, taken_at, recorded_at FROM health_events";

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

THealthEvent EventOf(const TSqlStatement& s)
{
    THealthEvent e;
    e.Id = s.Int(0);
    e.Unit = {s.Text(1), s.Int(2) != 0};
    // A level name it does not know reads as Pass.
    e.From = LevelOfName(s.Text(3)).value_or(THealthLevel::Pass);
    e.To = LevelOfName(s.Text(4)).value_or(THealthLevel::Pass);
    e.Reasons = SplitLines(s.Text(5));
    e.ReadoutId = s.Int(6);
    e.At = s.Int(7);
    e.RecordedAt = s.Int(8);
    return e;
}

// Why the newest read-out passes again, or what it finds.
std::vector<std::string> ReasonsOf(const std::vector<TTrendRow>& trend, const THealthReport& report)
{
    std::vector<std::string> reasons;
    for (const auto& f : report.Findings)
        if (f.Level != THealthLevel::Pass)
            reasons.push_back(f.Reason);
    // Any finding that does not pass is its own reason; only a report that passes throughout gets
    // one explaining why.
    if (!reasons.empty())
        return reasons;
    const TTrendRow& base = trend[report.Baseline];
    const std::string id = std::to_string(base.Id);
    // A passing report is explained by what its baseline begins with: a row marked after service,
    // a later segment, or neither.
    if (base.AfterService)
        reasons.push_back("the baseline begins anew at read-out " + id + ", marked as taken after a service");
    else if (base.Segment > 0)
        reasons.push_back("a new segment begins at read-out " + id +
                          ": the cycle counter fell (the unit was exchanged or reset)");
    else
        reasons.push_back("every rule passes");
    return reasons;
}

}  // namespace

std::optional<THealthLevel> LevelOfName(const std::string& name)
{
    for (const auto level : {THealthLevel::Pass, THealthLevel::Warn, THealthLevel::Alarm})
        if (name == LevelName(level))
            return level;
    return std::nullopt;
}

THealthLevel AnnouncedLevel(IHistoryStore& store, const TUnitKey& unit)
{
    const auto last = store.Database().Prepare(
        "SELECT to_level FROM health_events WHERE unit = ? AND named = ? ORDER BY id DESC LIMIT 1");
    last->Bind(1, unit.Name).Bind(2, unit.Named);
    // A unit with no event yet counts as announced Pass, so its first passing report writes
    // nothing.
    if (!last->Step())
        return THealthLevel::Pass;
    const auto level = LevelOfName(last->Text(0)).value_or(THealthLevel::Pass);
    last->Run();
    return level;
}

std::optional<THealthEvent> NoteHealthChange(IHistoryStore& store, const TUnitKey& unit,
                                             const std::vector<TTrendRow>& trend, const THealthReport& newest)
{
    // An empty trend writes nothing; the later steps read its last row as the newest read-out.
    if (trend.empty())
        return std::nullopt;
    // Compared with what was announced, not with the read-out before: a
    // change is written once, however often the same state is judged again.
    TSqlTransaction transaction(store.Database());
    // Reading the announced level and inserting inside one transaction keeps the check and the
    // write together.
    const THealthLevel from = AnnouncedLevel(store, unit);
    if (from == newest.Level)
        return std::nullopt;
    THealthEvent e;
    e.Unit = unit;
    e.From = from;
    e.To = newest.Level;
    e.Reasons = ReasonsOf(trend, newest);
    // The event is filed under the trend's last read-out, so newest should be the report for that
    // row.
    e.ReadoutId = trend.back().Id;
    e.At = trend.back().TakenAt;
    e.RecordedAt = static_cast<std::int64_t>(std::time(nullptr));
    const auto insert = store.Database().Prepare(
        "INSERT INTO health_events (unit, named, from_level, to_level, reasons, readout_id, taken_at, recorded_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
    insert->Bind(1, unit.Name)
        .Bind(2, unit.Named)
        .Bind(3, LevelName(e.From))
        .Bind(4, LevelName(e.To))
        .Bind(5, JoinLines(e.Reasons))
        .Bind(6, e.ReadoutId)
        .Bind(7, e.At)
        .Bind(8, e.RecordedAt);
    insert->Step();
    // The new row's id comes back through RETURNING and is read after the step.
    e.Id = insert->Int(0);
    insert->Run();
    transaction.Commit();
    return e;
}

std::optional<THealthEvent> NoteHealthChange(IHistoryStore& store, const TUnitKey& unit)
{
    TSqlTransaction transaction(store.Database());
    const auto trend = store.Trend(unit);
    if (trend.empty())
        return std::nullopt;
    // The newest read-out is judged with the default limits.
    auto event = NoteHealthChange(store, unit, trend, HealthOf(trend, trend.size() - 1));
    transaction.Commit();
    return event;
}

void MoveHealthEvents(IHistoryStore& store, std::int64_t fromReadout, std::int64_t toReadout)
{
    store.Database()
        .Prepare("UPDATE health_events SET readout_id = ? WHERE readout_id = ?")
        ->Bind(1, toReadout)
        .Bind(2, fromReadout)
        .Run();
}

std::vector<THealthEvent> HealthEvents(IHistoryStore& store, const THealthEventFilter& filter)
{
    // Since filters on the read-out's taken_at, not on when the event was recorded.
    std::string sql = std::string(kEventColumns) + " WHERE taken_at >= ?";
    if (filter.Unit)
        sql += " AND unit = ? AND named = ?";
    const auto list = store.Database().Prepare(sql + " ORDER BY id");
    list->Bind(1, filter.Since);
    // The unit's two parameters are bound only when the unit clause was added, at positions 2 and
    // 3.
    if (filter.Unit)
        list->Bind(2, filter.Unit->Name).Bind(3, filter.Unit->Named);
    std::vector<THealthEvent> events;
    while (list->Step())
        events.push_back(EventOf(*list));
    return events;
}

std::optional<THealthEvent> HealthEventById(IHistoryStore& store, std::int64_t id)
{
    const auto find = store.Database().Prepare(std::string(kEventColumns) + " WHERE id = ?");
    if (!find->Bind(1, id).Step())
        return std::nullopt;
    auto event = EventOf(*find);
    find->Run();
    return event;
}
