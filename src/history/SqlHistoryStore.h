#pragma once
// The history in SQL, one class for every database: the local SQLite file
// (SqliteHistoryStore.h) and the plant's PostgreSQL server (PgHistoryStore.h)
// keep the same tables under the same schema version and answer the same
// queries. What the SQL of the two differs in stays in their migrations.
//
// Store and forward: every read-out carries a globally unique id (a UUID,
// given when it is first kept), so a server keeps it once however often it
// is sent; the local file marks what the server has taken.

#include <functional>
#include <span>

#include "history/HistoryStore.h"

// A kept read-out as its row holds it, column for column: what a forwarder
// carries from the local file to the server.
struct TStoredReadout {
    std::int64_t LocalId = 0;  // the id in the store it was read from
    std::string Uid;
    TUnitKey Unit;
    std::string Location, Port, Host;
    std::int64_t TakenAt = 0;
    int Origin = 0, Source = 0;
    std::int64_t RecordedAt = 0;
    bool AfterService = false;
    std::int64_t Digest = 0;
    std::string File;
    std::int64_t Cycles = 0, OverrunsFrw = 0, OverrunsBkw = 0, Aborts = 0;
    double LockAngle = 0;
    std::string Firmware, Function, LampKeys, Angles, CycleCounts;
};

// What waits to be forwarded: how many, and since when (the oldest one's
// recorded_at, seconds since 1970; 0 when none waits).
struct TWaiting {
    std::int64_t Count = 0;
    std::int64_t Since = 0;
};

class TSqlHistoryStore : public IHistoryStore {
public:
    // The schema this program writes. A database of a newer one is refused.
    //  1: units by location; lamps as a bit mask, lists as the machine's bytes
    //  2: units by name or location; location, port and PC per read-out;
    //     lamps by key, lists with their length, little-endian
    //  3: a globally unique id per read-out, and whether it was forwarded
    //  4: the health events
    //  5: each read-out's trend figures beside it; a server only adds rows:
    //     versions of read-outs, the versions set aside, service marks
    static constexpr int SchemaVersion = 5;

    TSqlDatabase& Database() override { return *db_; }
    TAddResult Add(const TNewReadout& readout) override;
    TAddResult Replace(std::int64_t id, const TNewReadout& readout) override;
    std::optional<std::string> Bytes(std::int64_t id) override;
    std::optional<TReadoutRow> Readout(std::int64_t id) override;
    std::vector<TUnitSummary> Units() override;
    std::vector<TUnitKey> UnitKeys() override;
    std::vector<TReadoutRow> Readouts(const TUnitKey& unit) override;
    // From the figures kept beside each read-out, without its angle lists.
    std::vector<TTrendRow> Trend(const TUnitKey& unit) override;
    // The read-outs of many units a query rather than one unit's (a server
    // far away answers each query late).
    std::vector<std::vector<TTrendRow>> Trends(const std::vector<TUnitKey>& units) override;
    bool SetAfterService(std::int64_t id, bool afterService) override;
    THistoryMark Mark() override;

    // The globally unique id of a read-out.
    std::optional<std::string> Uid(std::int64_t id);
    // The oldest read-outs the server has not taken yet, in the order kept.
    std::vector<TStoredReadout> Waiting(int limit);
    TWaiting WaitingSummary();
    // Every read-out after the id `after`, forwarded or not, in the order kept.
    std::vector<TStoredReadout> Stored(std::int64_t after, int limit);
    std::int64_t Count();
    // Marks read-outs as taken by the server; one changed since it was read
    // (replaced, marked after a service) keeps waiting.
    void MarkForwarded(std::span<const TStoredReadout> readouts);
    // Keeps a read-out forwarded from a PC: once per unique id, whatever how
    // often it comes; a newer version of the same id (saved with its
    // location, marked after a service) takes the older one's place.
    void Take(const TStoredReadout& readout);

    // Brings the schema from one version to the next.
    using TMigration = void (*)(TSqlDatabase&);
    // The migration's step that adds the trend figures (TrendRowOf) to the
    // read-outs of `table` and fills them from their lists.
    static void KeepTrendFigures(TSqlDatabase& db, const std::string& table);
    // Those figures' columns, each after ", " and `prefix`.
    static std::string FigureColumns(const std::string& prefix = {});

protected:
    explicit TSqlHistoryStore(std::unique_ptr<TSqlDatabase> db);
    // Refuses a newer schema, then (after `beforeWriting`) brings an older one
    // up to date: migrations[i] brings version i to i + 1; `check` runs at
    // the end, inside the same transaction.
    void Open(std::span<const TMigration> migrations, const std::function<void()>& beforeWriting,
              const std::function<void()>& check);

private:
    int StoredVersion();
    void Migrate(std::span<const TMigration> migrations, const std::function<void()>& check);
    std::optional<std::int64_t> FindBytes(const std::string& bytes, std::uint64_t digest);
    std::int64_t UnitId(const TUnitKey& unit);
    std::optional<std::int64_t> Insert(const TStoredReadout& readout);
    // A server's own: one sender of a read-out's versions at a time, and a
    // version set aside for a newer one.
    void LockUid(const std::string& uid);
    void SetAside(std::int64_t version);
    TReadoutRow RowOf(const TSqlStatement& s) const;

    std::unique_ptr<TSqlDatabase> db_;
    // A server: rows are only added (a role that may insert and select
    // suffices), and "readouts" is the view of each read-out's newest version.
    bool appendOnly_;
};

// A new globally unique id: a random UUID (version 4), in lower case.
std::string NewReadoutUid();
