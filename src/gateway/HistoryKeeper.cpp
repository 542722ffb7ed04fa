#include "gateway/HistoryKeeper.h"

#include <algorithm>

#include "history/Health.h"
#include "history/Trend.h"

THistoryKeeper::THistoryKeeper(THistoryStore& store, std::function<std::string(const TUnitData&)> compose)
    : store_(store), compose_(std::move(compose))
{}

THealthVerdict THistoryKeeper::Keep(const TReadoutOutcome& outcome, const TAlongside& alongside)
{
    TNewReadout readout;
    readout.Data = outcome.Data;
    readout.Bytes = compose_(outcome.Data);
    readout.TakenAt = std::chrono::duration_cast<std::chrono::seconds>(outcome.Finished.time_since_epoch()).count();
    readout.Origin = TTakenAtOrigin::Clock;
    readout.Source = TReadoutSource::Command;

    // A crash between the history and the outbox would keep a read-out that
    // is never published: both go in one transaction.
    THistoryStore::TBatch batch(store_);
    const TAddResult added = store_.Add(readout);
    THealthVerdict verdict{"pass", {}};
    if (const auto report = HealthOfKept(store_, added.Id)) {
        verdict.Level = LevelName(report->Level);
        for (const auto& finding : report->Findings)
            if (finding.Level != THealthLevel::Pass)
                verdict.Reasons.push_back(finding.Reason);
    }
    if (alongside)
        alongside(verdict);
    batch.Commit();
    return verdict;
}
