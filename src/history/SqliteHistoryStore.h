#pragma once
// The history in one local SQLite file ($XDG_DATA_HOME/quadrelix/...):
// created when missing, an older schema brought up to date, a file of a newer
// program refused and left untouched.

#include "history/HistoryStore.h"
#include "history/SqliteDatabase.h"

class TSqliteHistoryStore final : public IHistoryStore {
public:
    // The schema this program writes. A file of a newer one is refused.
    //  1: units by location; lamps as a bit mask, lists as the machine's bytes
    //  2: units by name or location; location, port and PC per read-out;
    //     lamps by key, lists with their length, little-endian
    //  3: the health events
    static constexpr int SchemaVersion = 3;

    // Throws EHistory when it is no history database, was written by a newer
    // program, or cannot be opened.
    explicit TSqliteHistoryStore(const std::string& path);

    TSqlDatabase& Database() override { return db_; }
    TAddResult Add(const TNewReadout& readout) override;
    TAddResult Replace(std::int64_t id, const TNewReadout& readout) override;
    std::optional<std::string> Bytes(std::int64_t id) override;
    std::optional<TReadoutRow> Readout(std::int64_t id) override;
    std::vector<TUnitSummary> Units() override;
    std::vector<TReadoutRow> Readouts(const TUnitKey& unit) override;
    bool SetAfterService(std::int64_t id, bool afterService) override;

private:
    int StoredVersion();
    void Migrate();
    std::optional<std::int64_t> FindBytes(const std::string& bytes, std::uint64_t digest);
    std::int64_t UnitId(const TUnitKey& unit);
    std::int64_t Insert(const TNewReadout& readout, std::uint64_t digest);
    TReadoutRow RowOf(const TSqlStatement& s) const;

    TSqliteDatabase db_;
};
