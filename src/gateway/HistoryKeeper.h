#pragma once
// The history as the gateway keeps it: each successful read-out kept by the
// history's keeper under the unit's name in the gateway's configuration, in
// one transaction with what the caller records alongside.

#include <functional>

#include "gateway/Gateway.h"
#include "history/HistoryStore.h"

class THistoryKeeper : public IReadoutHistory {
public:
    // compose makes the data file of a record, as the desktop would save it.
    THistoryKeeper(IHistoryStore& store, std::function<std::string(const TUnitData&)> compose);
    THealthVerdict Keep(const TReadoutOutcome& outcome, const TAlongside& alongside) override;

private:
    IHistoryStore& store_;
    std::function<std::string(const TUnitData&)> compose_;
};
