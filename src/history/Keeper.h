#pragma once
// Keeping a read-out (or a data file) in the history and judging it against
// the health rules: the one way every program does it (the desktop, the
// read-out command and its --from and --inventory, import, the gateway).

#include <functional>
#include <optional>

#include "history/Health.h"
#include "history/HealthEvents.h"
#include "history/HistoryStore.h"

struct TKept {
    std::int64_t Id = 0;
    bool Added = false;  // false: the same bytes were already kept under Id
    // The read-out against its unit's trend; nothing when not judged.
    std::optional<THealthReport> Health;
    // The change of the unit's health this read-out made, written in the same
    // transaction; nothing when it changed nothing (or was not judged, or is
    // not the unit's newest read-out).
    std::optional<THealthEvent> Event;
    // "pass", "warn", "alarm"; empty when not judged.
    std::string Level() const;
};

struct TKeepOptions {
    // The read-out `Replacing` is this one, now named (the desktop's Save
    // after an upload): see IHistoryStore::Replace.
    std::optional<std::int64_t> Replacing;
    // Judge it against its unit's trend (an import of thousands of files
    // does without).
    bool Judge = true;
    // Called inside the transaction that keeps the read-out, with what was
    // kept: what it writes to tables beside the history (the gateway's outbox)
    // commits with the read-out or not at all. When it throws, nothing is kept.
    std::function<void(const TKept&)> Alongside;
};

// A read-out just taken from a unit: the data file made of it now, dated by
// the clock.
TNewReadout UploadedReadout(const TUnitData& data, std::string bytes, std::int64_t takenAt,
                            TReadoutSource source = TReadoutSource::Command);

// Keeps the read-out in one transaction (or as part of the caller's) and
// judges it, writing a health event when it changes its unit's health; the
// readout's Host is this PC when not given. Throws EHistory.
TKept KeepReadout(IHistoryStore& store, TNewReadout readout, const TKeepOptions& options = {});

// The same, for a program that must not stop because the history cannot take
// the read-out: the reason goes to standard error, after `program`, and
// nothing is answered.
std::optional<TKept> KeepReadoutOrSay(const std::string& where, const TNewReadout& readout, const char* program,
                                      const TKeepOptions& options = {});
