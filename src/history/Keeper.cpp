#include "history/Keeper.h"

#include <cstdio>
#include <exception>

#include "history/Trend.h"

std::string TKept::Level() const { return Health ? LevelName(Health->Level) : std::string(); }

TNewReadout UploadedReadout(const TUnitData& data, std::string bytes, std::int64_t takenAt, TReadoutSource source)
{
    TNewReadout readout;
    readout.Bytes = std::move(bytes);
    readout.Data = data;
    readout.TakenAt = takenAt;
    readout.Origin = TTakenAtOrigin::Clock;
    readout.Source = source;
    return readout;
}

namespace {

// A read-out just added belongs to the unit it was kept under: its trend is
// read once. One that was kept before may be under another unit. The newest
// read-out of its unit may change the unit's health.
void Judge(IHistoryStore& store, const TAddResult& added, const TUnitKey& unit, TKept& kept)
{
    if (!added.Added) {
        kept.Health = HealthOfKept(store, added.Id);
        return;
    }
    const auto trend = store.Trend(unit);
    for (std::size_t i = 0; i < trend.size(); ++i)
        if (trend[i].Id == added.Id)
            kept.Health = HealthOf(trend, i);
    if (kept.Health && !trend.empty() && trend.back().Id == added.Id)
        kept.Event = NoteHealthChange(store, unit, trend, *kept.Health);
}

}  // namespace

TKept KeepReadout(IHistoryStore& store, TNewReadout readout, const TKeepOptions& options)
{
    if (readout.Host.empty())
        readout.Host = ThisHost();
    TSqlTransaction transaction(store.Database());
    const TAddResult added = options.Replacing ? store.Replace(*options.Replacing, readout) : store.Add(readout);
    if (options.Replacing && added.Id != *options.Replacing)
        MoveHealthEvents(store, *options.Replacing, added.Id);
    TKept kept{added.Id, added.Added, std::nullopt, std::nullopt};
    if (options.Judge)
        Judge(store, added, readout.Unit(), kept);
    if (options.Alongside)
        options.Alongside(kept);
    transaction.Commit();
    return kept;
}

std::optional<TKept> KeepReadoutOrSay(const std::string& where, const TNewReadout& readout, const char* program,
                                      const TKeepOptions& options)
{
    try {
        const auto store = OpenHistoryStore(where);
        return KeepReadout(*store, readout, options);
    } catch (const std::exception& e) {
        // The history never stands in a read-out's way.
        std::fprintf(stderr, "%s: not kept in the history: %s\n", program, e.what());
    }
    return std::nullopt;
}
