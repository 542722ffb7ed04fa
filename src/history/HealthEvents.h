#pragma once
// A unit's health as it changes: each change is written once, as an event,
// by the program that kept the read-out that changed it (or marked the
// service that did), in that same transaction. The notifications of the
// gateway and `quadrelix-history events` read them. The table beside the
// history's is written with portable SQL, so any store that has it keeps them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/Health.h"
#include "history/HistoryStore.h"

struct THealthEvent {
    std::int64_t Id = 0;
    TUnitKey Unit;
    THealthLevel From = THealthLevel::Pass, To = THealthLevel::Pass;
    std::vector<std::string> Reasons;  // in words: what warns or alarms, or why it passes again
    std::int64_t ReadoutId = 0;        // the read-out that gave the new state
    std::int64_t At = 0;               // when that read-out was taken (seconds since 1970, UTC)
    std::int64_t RecordedAt = 0;       // when the event was written
};

// The state a unit was last told to be in: the last event's, or pass for a
// unit without one (a new unit starts on its baseline, which passes).
THealthLevel AnnouncedLevel(IHistoryStore& store, const TUnitKey& unit);

// Writes an event when the newest read-out of `trend` (the unit's, oldest
// first) gives another level than the one last announced; part of the
// transaction that is open. Returns the event written, if any. Throws EHistory.
std::optional<THealthEvent> NoteHealthChange(IHistoryStore& store, const TUnitKey& unit,
                                             const std::vector<TTrendRow>& trend, const THealthReport& newest);

// The same for a unit whose read-outs changed otherwise (a service mark set or
// cleared): its trend is read and its newest read-out judged.
std::optional<THealthEvent> NoteHealthChange(IHistoryStore& store, const TUnitKey& unit);

// A read-out kept again under another id (the desktop's Save after an upload):
// its events follow it.
void MoveHealthEvents(IHistoryStore& store, std::int64_t fromReadout, std::int64_t toReadout);

struct THealthEventFilter {
    std::optional<TUnitKey> Unit;
    std::int64_t Since = 0;  // events of read-outs taken at or after this time
};

// The events, oldest first.
std::vector<THealthEvent> HealthEvents(IHistoryStore& store, const THealthEventFilter& filter = {});
std::optional<THealthEvent> HealthEventById(IHistoryStore& store, std::int64_t id);

// "pass" ... "alarm" back to a level; nothing for another text.
std::optional<THealthLevel> LevelOfName(const std::string& name);
