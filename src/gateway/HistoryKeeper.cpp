/*
 * Keeps a finished read-out in the history. It builds a record from the unit's data and the
 * composed file, then runs KeepReadout with a callback that builds the health verdict and hands it
 * to the caller's alongside hook. Keep returns that verdict.
 */
#include "gateway/HistoryKeeper.h"

#include "history/Keeper.h"

THistoryKeeper::THistoryKeeper(IHistoryStore& store, std::function<std::string(const TUnitData&)> compose)
    : store_(store), compose_(std::move(compose))
{}

THealthVerdict THistoryKeeper::Keep(const TReadoutOutcome& outcome, const TAlongside& alongside)
{
    // Finished is cut to whole seconds since the epoch, so any fraction of a second is dropped.
    TNewReadout readout =
        UploadedReadout(outcome.Data, compose_(outcome.Data),
                        std::chrono::duration_cast<std::chrono::seconds>(outcome.Finished.time_since_epoch()).count());
    readout.UnitName = outcome.Name;
    readout.Port = outcome.Port;

    // A crash between the history and the outbox would keep a read-out that
    // is never published: both go in one transaction.
    THealthVerdict verdict{"pass", {}};
    TKeepOptions options;
    options.Alongside = [&](const TKept& kept) {
        if (kept.Health) {
            verdict.Level = LevelName(kept.Health->Level);
            for (const auto& finding : kept.Health->Findings)
                if (finding.Level != THealthLevel::Pass)
                    verdict.Reasons.push_back(finding.Reason);
        }
        if (kept.Event)
            verdict.EventId = kept.Event->Id;
        // The caller's hook runs after the verdict is complete, so what it records carries the
        // final level, reasons and event id.
        if (alongside)
            alongside(verdict);
    };
    KeepReadout(store_, readout, options);
    return verdict;
}
