#include "history/Keeper.h"

#include <cstdio>
#include <exception>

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

TKept KeepReadout(IHistoryStore& store, TNewReadout readout, const TKeepOptions& options)
{
    if (readout.Host.empty())
        readout.Host = ThisHost();
    TSqlTransaction transaction(store.Database());
    const TAddResult added = options.Replacing ? store.Replace(*options.Replacing, readout) : store.Add(readout);
    TKept kept{added.Id, added.Added, std::nullopt};
    if (options.Judge)
        kept.Health = HealthOfKept(store, added.Id);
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
