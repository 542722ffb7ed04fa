#pragma once
// Everything quadrelix-web reads from the history, in one place: the server
// only reads, and this file is the one that meets the store.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "history/Health.h"
#include "history/HistoryStore.h"
#include "history/Trend.h"
#include "unit/UnitData.h"

// One unit as the overview shows it: its latest read-out judged.
struct TUnitStatus {
    std::string Name;
    int Count = 0;
    TReadoutRow Last;
    std::int64_t BaselineId = 0, BaselineTakenAt = 0;
    std::int64_t Cycles = 0;
    THealthReport Health;
};

struct TUnitHistory {
    std::string Name;
    std::vector<TReadoutRow> Rows;  // oldest first
    std::vector<TTrendRow> Trend;
    std::vector<THealthReport> Health;  // per row
};

struct TKeptReadout {
    TReadoutRow Row;
    std::string Bytes;  // the data file byte for byte
    TUnitData Data;     // what those bytes hold
    std::optional<THealthReport> Health;
};

class TWebHistory {
public:
    // Opens the history file; throws EHistory as the store does.
    explicit TWebHistory(const std::string& path);
    ~TWebHistory();

    const std::string& Path() const;
    // Every unit, the worst first, then by name.
    std::vector<TUnitStatus> Overview();
    std::optional<TUnitHistory> Unit(const std::string& name);
    // judge: with its health (which reads the unit's whole trend).
    std::optional<TKeptReadout> Readout(std::int64_t id, bool judge = true);
    // A text that changes whenever the history changes (a read-out kept, a
    // service mark set): cheap enough to poll.
    std::string Fingerprint();

private:
    std::mutex mutex_;  // one connection, many request threads
    std::unique_ptr<IHistoryStore> store_;
    // Each unit's status as last judged, kept while its count and last date
    // stay: a history of many units is judged again only where it changed.
    std::map<std::string, TUnitStatus> judged_;
    std::int64_t judgedVersion_ = -1;
    std::string judgedUnits_;
    std::int64_t Version();
    std::string UnitsSignature(const std::vector<TUnitSummary>& units) const;
};
