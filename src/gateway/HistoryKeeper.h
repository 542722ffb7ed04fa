#pragma once
// The history as the gateway keeps it: each successful read-out added as its
// data file, then the history's health rules on the unit's trend, in one
// transaction with what the caller records alongside.

#include <functional>

#include "gateway/Gateway.h"
#include "history/HistoryStore.h"

class THistoryKeeper : public IReadoutHistory {
public:
    // compose makes the data file of a record, as the desktop would save it.
    THistoryKeeper(THistoryStore& store, std::function<std::string(const TUnitData&)> compose);
    THealthVerdict Keep(const TReadoutOutcome& outcome, const TAlongside& alongside) override;

private:
    THistoryStore& store_;
    std::function<std::string(const TUnitData&)> compose_;
};
