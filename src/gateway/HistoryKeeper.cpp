#include "gateway/HistoryKeeper.h"

#include <algorithm>

#include "history/Health.h"
#include "history/Trend.h"

THistoryKeeper::THistoryKeeper(THistoryStore& store, std::function<std::string(const TUnitData&)> compose)
    : store_(store), compose_(std::move(compose))
{
}

THealthVerdict THistoryKeeper::Keep(const TReadoutOutcome& outcome)
{
    TNewReadout readout;
    readout.Data = outcome.Data;
    readout.Bytes = compose_(outcome.Data);
    readout.TakenAt = std::chrono::duration_cast<std::chrono::seconds>(outcome.Finished.time_since_epoch()).count();
    readout.Origin = TTakenAtOrigin::Clock;
    readout.Source = TReadoutSource::Command;
    const TAddResult added = store_.Add(readout);

    const auto row = store_.Readout(added.Id);
    THealthVerdict verdict{"pass", {}};
    if (!row) return verdict;
    const auto rows = store_.Readouts(row->Unit);
    const auto at = std::find_if(rows.begin(), rows.end(), [&](const TReadoutRow& r) { return r.Id == added.Id; });
    if (at == rows.end()) return verdict;
    const THealthReport report = HealthOf(TrendOf(rows), static_cast<std::size_t>(at - rows.begin()));
    verdict.Level = LevelName(report.Level);
    for (const auto& finding : report.Findings)
        if (finding.Level != THealthLevel::Pass) verdict.Reasons.push_back(finding.Reason);
    return verdict;
}
