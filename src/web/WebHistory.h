#pragma once
// Everything quadrelix-web reads from the history, in one place: the server
// only reads, and this file is the one that meets the store.

#include <cstdint>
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
    std::optional<TKeptReadout> Readout(std::int64_t id);
    // A text that changes whenever a read-out is kept: cheap enough to poll.
    std::string Fingerprint();

private:
    std::mutex mutex_;  // one connection, many request threads
    std::unique_ptr<THistoryStore> store_;
};
