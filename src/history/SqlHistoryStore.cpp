/*
 * Keeps read-outs in an SQL database, a local SQLite file or the plant's PostgreSQL server, behind
 * one store. Open checks the stored schema version and migrates under a lock. Add and Replace
 * store a read-out, recognising a duplicate by digest and then by its bytes, and the queries
 * rebuild rows, segments and trends. On PostgreSQL the store is append-only: inserts go to
 * readout_versions, an old version is set aside and service marks are rows of their own, while
 * reads still go through readouts. Each read-out is stored with figures derived from its angle and
 * cycle lists, so trends never fetch the lists.
 */
#include "history/SqlHistoryStore.h"

#include <algorithm>
#include <ctime>
#include <random>
#include <utility>

#include "history/Trend.h"
#include "history/ValueEncoding.h"

namespace {

// 64-bit FNV-1a: finds the candidates for a duplicate; the bytes decide.
std::uint64_t Digest(const std::string& bytes)
{
    // Each byte is XORed in, then the hash is multiplied by the FNV prime, wrapping modulo 2^64;
    // an empty string gives the offset basis unchanged.
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// RowOf reads these columns by position 0..19; a change to the list needs the same change there.
const char* const kReadoutColumns =
    "r.id, u.name, u.named, r.location, r.port, r.host, r.taken_at, r.taken_at_origin, r.source, r.after_service,"
    " r.cycles, r.overruns_frw, r.overruns_bkw, r.aborts, r.lock_angle, r.firmware, r.function, r.lamp_keys,"
    " r.angles, r.cycle_counts FROM readouts r JOIN units u ON u.id = r.unit_id";

// StoredOf reads these by position 0..23; beside kReadoutColumns they carry uid, recorded_at,
// digest and file, which forwarding needs.
const char* const kStoredColumns =
    "r.id, r.uid, u.name, u.named, r.location, r.port, r.host, r.taken_at, r.taken_at_origin, r.source,"
    " r.recorded_at, r.after_service, r.digest, r.file, r.cycles, r.overruns_frw, r.overruns_bkw, r.aborts,"
    " r.lock_angle, r.firmware, r.function, r.lamp_keys, r.angles, r.cycle_counts"
    " FROM readouts r JOIN units u ON u.id = r.unit_id";

// The figures kept beside each read-out (TrendRowOf), in the order of their
// columns: those of schema 5, whose migration makes them. Another figure
// needs a migration of its own.
const char* const kFigureColumns[] = {"stop_frw_mean",   "stop_frw_spread", "stop_frw_max",     "stop_bkw_mean",
                                      "stop_bkw_spread", "stop_bkw_max",    "brake_frw_mean",   "brake_frw_spread",
                                      "brake_frw_max",   "brake_bkw_mean",  "brake_bkw_spread", "brake_bkw_max",
                                      "cycle_median",    "cycle_p90"};
// Each list gives mean, spread and largest size, in this order, matching kFigureColumns; FiguresOf
// and SetFigures walk both the same way.
constexpr TAngleStats TTrendRow::*kFigureStats[] = {&TTrendRow::StopFrw, &TTrendRow::StopBkw, &TTrendRow::BrakeFrw,
                                                    &TTrendRow::BrakeBkw};
constexpr int kFigureCount = static_cast<int>(std::size(kFigureColumns));
// 4 lists × 3 stats + cycle median + cycle p90 = 14 columns; adding a column to only one of the
// arrays stops the build here.
static_assert(kFigureCount == 3 * std::size(kFigureStats) + 2);

// What a trend needs of a read-out, without its angle lists: the lists are
// most of a read-out's row, and a plant's trends would bring them all.
const std::string& TrendQuery()
{
    // Built once, on first use. The figure columns start at result column 11, where
    // TTrendReader::Add calls SetFigures.
    static const std::string query =
        "SELECT r.id, u.name, u.named, r.taken_at, r.after_service, r.cycles, r.overruns_frw, r.overruns_bkw,"
        " r.aborts, r.lamp_keys, r.cycle_counts" +
        TSqlHistoryStore::FigureColumns("r.") + " FROM readouts r JOIN units u ON u.id = r.unit_id";
    return query;
}

std::array<double, kFigureCount> FiguresOf(const TTrendRow& t)
{
    // Fills 0..11 with the four lists' stats, then 12 with the cycle median and 13 with the p90,
    // the order of kFigureColumns.
    std::array<double, kFigureCount> f{};
    std::size_t i = 0;
    for (const auto stats : kFigureStats) {
        f[i++] = (t.*stats).Mean;
        f[i++] = (t.*stats).Spread;
        f[i++] = (t.*stats).MaxAbs;
    }
    f[i++] = t.CycleMedian;
    f[i] = t.CycleP90;
    return f;
}

void SetFigures(TTrendRow& t, const TSqlStatement& s, int first)
{
    // `first` is the result column of the first figure; kFigureCount consecutive columns are read
    // from there.
    int c = first;
    for (const auto stats : kFigureStats) {
        (t.*stats).Mean = s.Real(c++);
        (t.*stats).Spread = s.Real(c++);
        (t.*stats).MaxAbs = s.Real(c++);
    }
    t.CycleMedian = s.Real(c++);
    t.CycleP90 = s.Real(c);
}

// The figures of a read-out's stored lists; nothing when they are no
// read-out's lists.
std::optional<std::array<double, kFigureCount>> FiguresOfLists(const std::string& angles, const std::string& counts)
{
    // A scratch row with default fields gets only the decoded lists before TrendRowOf derives the
    // figures from it.
    TReadoutRow row;
    if (!DecodeDoubles(angles, std::span(row.Values.Angles.front().data(), AngleListCount * AngleRowCount)) ||
        !DecodeInt32s(counts, row.Values.CycleCounts))
        return std::nullopt;
    return FiguresOf(TrendRowOf(row));
}

// The message names the store and the read-out's id, so one bad row can be found without the rest
// being lost.
EHistory UnreadableLists(const std::string& where, std::int64_t id)
{
    return EHistory("The history " + where + ": the lists of read-out " + std::to_string(id) +
                    " are not stored as a read-out's lists; it cannot be used.");
}

// A cycle counter lower than the one before starts a new segment (the unit
// was exchanged or reset).
void AppendInSegment(std::vector<TReadoutRow>& rows, TReadoutRow row)
{
    // Only a strictly lower count starts a segment: cycles 500, 900, 900, 120 give segments 0, 0,
    // 0, 1.
    if (!rows.empty())
        row.Segment = rows.back().Segment + (row.Values.Cycles < rows.back().Values.Cycles ? 1 : 0);
    rows.push_back(std::move(row));
}

// Reads a row of kStoredColumns by position, blobs and all, for forwarding.
TStoredReadout StoredOf(const TSqlStatement& s)
{
    TStoredReadout r;
    r.LocalId = s.Int(0);
    r.Uid = s.Text(1);
    r.Unit = {s.Text(2), s.Int(3) != 0};
    r.Location = s.Text(4);
    r.Port = s.Text(5);
    r.Host = s.Text(6);
    r.TakenAt = s.Int(7);
    r.Origin = static_cast<int>(s.Int(8));
    r.Source = static_cast<int>(s.Int(9));
    r.RecordedAt = s.Int(10);
    r.AfterService = s.Int(11) != 0;
    r.Digest = s.Int(12);
    r.File = s.Blob(13);
    r.Cycles = s.Int(14);
    r.OverrunsFrw = s.Int(15);
    r.OverrunsBkw = s.Int(16);
    r.Aborts = s.Int(17);
    r.LockAngle = s.Real(18);
    r.Firmware = s.Text(19);
    r.Function = s.Text(20);
    r.LampKeys = s.Text(21);
    r.Angles = s.Blob(22);
    r.CycleCounts = s.Blob(23);
    return r;
}

// The values are derived from the record once, here; the read-out is stamped as recorded now.
TStoredReadout StoredOf(const TNewReadout& readout, std::string uid)
{
    const TReadoutValues v = ValuesOf(readout.Data);
    const std::string location = UnitNameOf(readout.Data.Location);
    TStoredReadout r;
    r.Uid = std::move(uid);
    r.Unit = readout.Unit();
    // The placeholder name is stored as an empty location.
    r.Location = location == NoLocation ? std::string() : location;
    r.Port = readout.Port;
    r.Host = readout.Host;
    r.TakenAt = readout.TakenAt;
    r.Origin = static_cast<int>(readout.Origin);
    r.Source = static_cast<int>(readout.Source);
    // Recorded time is this machine's clock in seconds, as time() gives it.
    r.RecordedAt = static_cast<std::int64_t>(std::time(nullptr));
    // The unsigned digest goes into a signed column; FindBytes and Take cast it back the same way,
    // so the lookups compare the same bit pattern.
    r.Digest = static_cast<std::int64_t>(Digest(readout.Bytes));
    r.File = readout.Bytes;
    r.Cycles = v.Cycles;
    r.OverrunsFrw = v.OverrunsFrw;
    r.OverrunsBkw = v.OverrunsBkw;
    r.Aborts = v.Aborts;
    r.LockAngle = v.LockAngle;
    r.Firmware = v.Firmware;
    r.Function = v.Function;
    r.LampKeys = LampKeysOf(v.Lamps);
    // The angle lists go in as one flat run of AngleListCount × AngleRowCount doubles, list after
    // list, the layout the decoders read back.
    r.Angles = EncodeDoubles(std::span(v.Angles.front().data(), AngleListCount * AngleRowCount));
    r.CycleCounts = EncodeInt32s(v.CycleCounts);
    return r;
}

// Two programs may migrate a server at the same moment; any number fixed for
// this purpose serves as the lock's key.
constexpr std::int64_t kMigrationLock = 0x5158'4D49'4752;  // "QXMIGR"

}  // namespace

// With prefix "r." this gives ", r.stop_frw_mean, r.stop_frw_spread, ..., r.cycle_p90"; the
// leading comma lets it follow another column list directly.
std::string TSqlHistoryStore::FigureColumns(const std::string& prefix)
{
    std::string list;
    for (const char* column : kFigureColumns)
        list += ", " + prefix + column;
    return list;
}

// A migration step: adds the figure columns to `table`, then fills them for each existing read-out
// from its stored lists.
void TSqlHistoryStore::KeepTrendFigures(TSqlDatabase& db, const std::string& table)
{
    // PostgreSQL's REAL is single precision, so there the columns are DOUBLE PRECISION; an SQLite
    // REAL already holds 8 bytes.
    const char* type = db.Dialect() == TSqlDialect::PostgreSQL ? " DOUBLE PRECISION" : " REAL";
    for (const char* column : kFigureColumns)
        db.Execute("ALTER TABLE " + table + " ADD COLUMN " + column + type);
    std::string set = "UPDATE " + table + " SET ";
    for (int i = 0; i < kFigureCount; ++i)
        set += std::string(i ? ", " : "") + kFigureColumns[i] + " = ?";
    // Parameters 1..14 are the figures, in kFigureColumns order, and 15 is the id.
    const auto update = db.Prepare(set + " WHERE id = ?");
    // The ids first: one statement reads while another writes the table.
    std::vector<std::int64_t> ids;
    const auto all = db.Prepare("SELECT id FROM " + table + " ORDER BY id");
    while (all->Step())
        ids.push_back(all->Int(0));
    const auto lists = db.Prepare("SELECT angles, cycle_counts FROM " + table + " WHERE id = ?");
    for (const std::int64_t id : ids) {
        // A row gone between the two reads is skipped.
        if (!lists->Bind(1, id).Step())
            continue;
        // A read-out whose lists cannot be read keeps no figures; it says so
        // when it is read, and the rest of the history stays usable.
        const auto figures = FiguresOfLists(lists->Blob(0), lists->Blob(1));
        lists->Run();
        for (int i = 0; i < kFigureCount; ++i)
            update->Bind(i + 1, figures ? (*figures)[static_cast<std::size_t>(i)] : std::nan(""));
        update->Bind(kFigureCount + 1, id).Run();
    }
}

std::string NewReadoutUid()
{
    // Each thread has its own device, opened on its first call there.
    static thread_local std::random_device device;
    unsigned char b[16];
    // Four draws of four bytes each, low byte first, fill the 16 bytes.
    for (std::size_t i = 0; i < sizeof(b); i += 4) {
        const unsigned int r = device();
        for (std::size_t k = 0; k < 4; ++k)
            b[i + k] = static_cast<unsigned char>(r >> (8 * k));
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the RFC's variant
    static const char hex[] = "0123456789abcdef";
    std::string uid;
    // Hex in the 8-4-4-4-12 grouping: a dash before bytes 4, 6, 8 and 10, 36 characters in all.
    for (std::size_t i = 0; i < sizeof(b); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            uid += '-';
        uid += hex[b[i] >> 4];
        uid += hex[b[i] & 0xF];
    }
    return uid;
}

// The dialect fixes the mode for the store's whole life: append-only on PostgreSQL, updates and
// deletes in place on SQLite.
TSqlHistoryStore::TSqlHistoryStore(std::unique_ptr<TSqlDatabase> db)
    : db_(std::move(db)), appendOnly_(db_->Dialect() == TSqlDialect::PostgreSQL)
{}

// beforeWriting runs only once the version is known not to be newer; check runs inside the
// migration's transaction, before it commits.
void TSqlHistoryStore::Open(std::span<const TMigration> migrations, const std::function<void()>& beforeWriting,
                            const std::function<void()>& check)
{
    // Only looked at, not written, before the version is known: a database
    // of a newer program stays exactly as it is.
    const int version = StoredVersion();
    if (version > SchemaVersion)
        throw EHistory("The history " + Where() + " was written by a newer version of Quadrelix (schema " +
                       std::to_string(version) + "; this program knows up to " + std::to_string(SchemaVersion) +
                       "). It is left unchanged; use the newer program.");
    beforeWriting();
    // A schema already at SchemaVersion runs no migration, so check is not called then.
    if (version < SchemaVersion)
        Migrate(migrations, check);
}

int TSqlHistoryStore::StoredVersion()
{
    if (db_->Dialect() == TSqlDialect::PostgreSQL) {
        // The plant's database may hold other tables too.
        const auto table = db_->Prepare("SELECT count(*) FROM pg_catalog.pg_tables"
                                        " WHERE tablename = 'schema_version' AND schemaname = current_schema()");
        // No schema_version table in the current schema means an empty history, version 0; the
        // plant's other tables do not count.
        if (table->Step() && table->Int(0) == 0)
            return 0;
    } else {
        const auto table =
            db_->Prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
        table->Step();
        // In a file, a missing schema_version table is version 0 only when the file holds nothing
        // at all; anything else is refused before a write.
        if (table->Int(0) == 0) {
            const auto any = db_->Prepare("SELECT count(*) FROM sqlite_master");
            if (any->Step() && any->Int(0) != 0)
                throw EHistory("The file " + Where() +
                               " is an SQLite database but not a history; it is left unchanged.");
            return 0;
        }
    }
    // Only the first row returned is read.
    const auto version = db_->Prepare("SELECT version FROM schema_version");
    if (!version->Step())
        throw EHistory("The history " + Where() + ": its schema version cannot be read");
    const int v = static_cast<int>(version->Int(0));
    version->Run();
    return v;
}

void TSqlHistoryStore::Migrate(std::span<const TMigration> migrations, const std::function<void()>& check)
{
    // Another program may migrate at the same moment: the write lock is taken
    // first and the version read again under it.
    TSqlTransaction transaction(*db_);
    // The advisory lock waits while another session holds the same key and ends with the
    // transaction, so a second program blocks here and then reads the version the first one left.
    if (db_->Dialect() == TSqlDialect::PostgreSQL)
        db_->Prepare("SELECT pg_advisory_xact_lock(?)")->Bind(1, kMigrationLock).Run();
    // Read again under the lock, since the version Open saw may be out of date by now.
    int version = StoredVersion();
    if (version > SchemaVersion)
        throw EHistory("The history " + Where() + " was just upgraded by a newer version of Quadrelix.");
    const int from = version;
    try {
        // migrations[v] takes the schema from v to v+1 and the new number is written after each
        // step: from 3 to a SchemaVersion of 5, migrations[3] and [4] run. migrations needs at
        // least SchemaVersion entries.
        for (; version < SchemaVersion; ++version) {
            migrations[static_cast<std::size_t>(version)](*db_);
            db_->Prepare("UPDATE schema_version SET version = ?")->Bind(1, version + 1).Run();
        }
    } catch (const EHistory& e) {
        // The PCs' roles may not change tables: the owner's does it once.
        const std::string why = e.what();
        // Only PostgreSQL's permission errors, recognised by their message text, get the advice on
        // who may change the tables; every other failure is rethrown as it is.
        if (db_->Dialect() == TSqlDialect::PostgreSQL &&
            (why.find("must be owner") != std::string::npos || why.find("permission denied") != std::string::npos))
            throw EHistory(why + "\n" +
                           (from == 0 ? std::string("The server holds no Quadrelix tables yet; the role that is to own "
                                                    "them makes them once")
                                      : "The tables on the server are of schema " + std::to_string(from) +
                                            " and this program needs " + std::to_string(SchemaVersion) +
                                            "; the role that owns them upgrades them once") +
                           ", for example with \"quadrelix-history --database postgresql://OWNER@HOST/DB list\".");
        throw;
    }
    // check sees the migrated tables inside the transaction; an exception from it leaves the
    // commit below unreached.
    check();
    transaction.Commit();
}

std::optional<std::int64_t> TSqlHistoryStore::FindBytes(const std::string& bytes, std::uint64_t digest)
{
    // Rows with the same digest are candidates; only an exact byte match counts, and the first one
    // returned is taken while the rest are stepped through.
    const auto find = db_->Prepare("SELECT id, file FROM readouts WHERE digest = ?");
    find->Bind(1, static_cast<std::int64_t>(digest));
    std::optional<std::int64_t> found;
    while (find->Step())
        if (!found && find->Blob(1) == bytes)
            found = find->Int(0);
    return found;
}

std::int64_t TSqlHistoryStore::UnitId(const TUnitKey& unit)
{
    // Insert-if-absent, then select, keeps one row per (name, named) even when the unit is already
    // there; the ON CONFLICT clause needs a unique key on those columns.
    db_->Prepare("INSERT INTO units (name, named) VALUES (?, ?) ON CONFLICT (name, named) DO NOTHING")
        ->Bind(1, unit.Name)
        .Bind(2, unit.Named)
        .Run();
    const auto find = db_->Prepare("SELECT id FROM units WHERE name = ? AND named = ?");
    find->Bind(1, unit.Name).Bind(2, unit.Named);
    if (!find->Step())
        throw EHistory("The history " + Where() + ": the unit " + unit.Name + " cannot be kept");
    const std::int64_t id = find->Int(0);
    find->Run();
    return id;
}

std::optional<std::int64_t> TSqlHistoryStore::Insert(const TStoredReadout& r)
{
    // The figures come from the lists before anything is written; lists that do not decode refuse
    // the read-out.
    const auto figures = FiguresOfLists(r.Angles, r.CycleCounts);
    if (!figures)
        throw EHistory("The history " + Where() + ": the lists of read-out " + r.Uid +
                       " are not a read-out's lists; it is not kept.");
    std::string sql = std::string("INSERT INTO ") + (appendOnly_ ? "readout_versions" : "readouts") +
                      " (unit_id, uid, location, port, host, taken_at, taken_at_origin, source,"
                      " recorded_at, after_service, digest, file, cycles, overruns_frw, overruns_bkw, aborts,"
                      " lock_angle, firmware, function, lamp_keys, angles, cycle_counts" +
                      FigureColumns() + ") VALUES (?";
    // 22 data columns plus 14 figures give 36 placeholders, bound below as 1..22 and 23..36.
    for (int i = 1; i < 22 + kFigureCount; ++i)
        sql += ", ?";
    // A server keeps versions of a read-out (Take): there the uid is no key.
    sql += appendOnly_ ? ") RETURNING id" : ") ON CONFLICT (uid) DO NOTHING RETURNING id";
    const auto insert = db_->Prepare(sql);
    // UnitId runs while the arguments are built, inside the caller's transaction, so the unit row
    // exists before the read-out refers to it.
    insert->Bind(1, UnitId(r.Unit))
        .Bind(2, r.Uid)
        .Bind(3, r.Location)
        .Bind(4, r.Port)
        .Bind(5, r.Host)
        .Bind(6, r.TakenAt)
        .Bind(7, r.Origin)
        .Bind(8, r.Source)
        .Bind(9, r.RecordedAt)
        .Bind(10, r.AfterService)
        .Bind(11, r.Digest)
        .BindBlob(12, r.File)
        .Bind(13, r.Cycles)
        .Bind(14, r.OverrunsFrw)
        .Bind(15, r.OverrunsBkw)
        .Bind(16, r.Aborts)
        .Bind(17, r.LockAngle)
        .Bind(18, r.Firmware)
        .Bind(19, r.Function)
        .Bind(20, r.LampKeys)
        .BindBlob(21, r.Angles)
        .BindBlob(22, r.CycleCounts);
    for (int i = 0; i < kFigureCount; ++i)
        insert->Bind(23 + i, (*figures)[static_cast<std::size_t>(i)]);
    std::optional<std::int64_t> id;
    // No row back means nothing was inserted, and the result is empty.
    if (insert->Step())
        id = insert->Int(0);
    insert->Run();
    return id;
}

TReadoutRow TSqlHistoryStore::RowOf(const TSqlStatement& s) const
{
    TReadoutRow row;
    row.Id = s.Int(0);
    row.Unit = {s.Text(1), s.Int(2) != 0};
    row.Location = s.Text(3);
    row.Port = s.Text(4);
    row.Host = s.Text(5);
    row.TakenAt = s.Int(6);
    row.Origin = static_cast<TTakenAtOrigin>(s.Int(7));
    row.Source = static_cast<TReadoutSource>(s.Int(8));
    row.AfterService = s.Int(9) != 0;
    row.Values.Cycles = s.Int(10);
    row.Values.OverrunsFrw = s.Int(11);
    row.Values.OverrunsBkw = s.Int(12);
    row.Values.Aborts = s.Int(13);
    row.Values.LockAngle = s.Real(14);
    row.Values.Firmware = s.Text(15);
    row.Values.Function = s.Text(16);
    row.Values.Lamps = LampsOfKeys(s.Text(17));
    // Lists that do not decode fail the read with the read-out's id instead of giving a row with
    // zero angles.
    if (!DecodeDoubles(s.Blob(18), std::span(row.Values.Angles.front().data(), AngleListCount * AngleRowCount)) ||
        !DecodeInt32s(s.Blob(19), row.Values.CycleCounts))
        throw UnreadableLists(db_->Where(), row.Id);
    return row;
}

TAddResult TSqlHistoryStore::Add(const TNewReadout& readout)
{
    // Identical bytes already stored give their id with Added false; otherwise the read-out is
    // stored under a fresh uid.
    const std::uint64_t digest = Digest(readout.Bytes);
    TSqlTransaction transaction(*db_);
    TAddResult result;
    if (const auto known = FindBytes(readout.Bytes, digest)) {
        result.Id = *known;
    } else {
        // An insert that returned no row gives id 0.
        result.Id = Insert(StoredOf(readout, NewReadoutUid())).value_or(0);
        result.Added = true;
    }
    transaction.Commit();
    return result;
}

TAddResult TSqlHistoryStore::Replace(std::int64_t id, const TNewReadout& readout)
{
    const std::uint64_t digest = Digest(readout.Bytes);
    TSqlTransaction transaction(*db_);
    TAddResult result;
    const auto known = FindBytes(readout.Bytes, digest);
    // The same bytes already under this id: nothing changes.
    if (known && *known == id) {
        result.Id = id;
    } else if (appendOnly_) {
        // A server only adds: the new version, and the old one set aside.
        const auto uid = Uid(id);
        // The bytes are already stored under another id, which becomes the result; the old version
        // is still set aside below.
        if (known) {
            result.Id = *known;
        } else {
            const std::string kept = uid.value_or(NewReadoutUid());
            // Held until the transaction ends, so a Take of the same uid waits and then finds this
            // version.
            LockUid(kept);
            result.Id = Insert(StoredOf(readout, kept)).value_or(0);
            result.Added = true;
        }
        if (uid)
            SetAside(id);
    } else {
        // The read-out keeps its unique id: a server that took the unsaved
        // one takes the saved one in its place.
        const std::string uid = Uid(id).value_or(NewReadoutUid());
        // Deleted before the insert, since otherwise ON CONFLICT (uid) DO NOTHING would skip the
        // new version.
        db_->Prepare("DELETE FROM readouts WHERE id = ?")->Bind(1, id).Run();
        if (known) {
            result.Id = *known;
        } else {
            result.Id = Insert(StoredOf(readout, uid)).value_or(0);
            result.Added = true;
        }
        // A unit left without read-outs (the unsaved read-out had no location
        // yet) is not listed any more.
        db_->Execute("DELETE FROM units WHERE id NOT IN (SELECT unit_id FROM readouts)");
    }
    transaction.Commit();
    return result;
}

void TSqlHistoryStore::LockUid(const std::string& uid)
{
    // Two programs sending the same read-out at once (a sync beside the
    // desktop's forwarder) add one version, not two.
    constexpr std::int64_t kUidLocks = 0x5158;  // "QX"
    // The two-key form of the advisory lock: a fixed class key and hashtext of the uid; two uids
    // with the same hash just wait for each other.
    db_->Prepare("SELECT pg_advisory_xact_lock(CAST(? AS INTEGER), hashtext(?))")
        ->Bind(1, kUidLocks)
        .Bind(2, uid)
        .Run();
}

void TSqlHistoryStore::SetAside(std::int64_t version)
{
    // Setting a version aside twice changes nothing.
    db_->Prepare("INSERT INTO replaced_versions (version_id) VALUES (?) ON CONFLICT DO NOTHING")
        ->Bind(1, version)
        .Run();
}

std::optional<std::string> TSqlHistoryStore::Bytes(std::int64_t id)
{
    const auto find = db_->Prepare("SELECT file FROM readouts WHERE id = ?");
    // The bytes as stored, or nothing for an unknown id.
    if (find->Bind(1, id).Step())
        return find->Blob(0);
    return std::nullopt;
}

std::optional<TReadoutRow> TSqlHistoryStore::Readout(std::int64_t id)
{
    const auto find = db_->Prepare(std::string("SELECT ") + kReadoutColumns + " WHERE r.id = ?");
    if (!find->Bind(1, id).Step())
        return std::nullopt;
    // The segment is a matter of the unit's whole series.
    TReadoutRow row = RowOf(*find);
    // The segment needs the unit's whole series, so one read-out costs a query over every read-out
    // of its unit.
    for (const auto& other : Readouts(row.Unit))
        if (other.Id == id)
            row.Segment = other.Segment;
    return row;
}

std::vector<TUnitSummary> TSqlHistoryStore::Units()
{
    // Per unit: the count and the first and last taken_at, with location, port and host of its
    // latest read-out, the higher id winning a tie of times. Units without read-outs fall out of
    // the join, and named ones sort before unnamed ones of the same name.
    const auto list =
        db_->Prepare("SELECT u.name, u.named, s.n, s.first, s.last, l.location, l.port, l.host FROM units u"
                     " JOIN (SELECT unit_id, count(*) AS n, min(taken_at) AS first, max(taken_at) AS last FROM readouts"
                     "       GROUP BY unit_id) s ON s.unit_id = u.id"
                     " JOIN readouts l ON l.id = (SELECT x.id FROM readouts x WHERE x.unit_id = u.id"
                     "                            ORDER BY x.taken_at DESC, x.id DESC LIMIT 1)"
                     " ORDER BY u.name, u.named DESC");
    std::vector<TUnitSummary> units;
    while (list->Step())
        units.push_back({{list->Text(0), list->Int(1) != 0},
                         static_cast<int>(list->Int(2)),
                         list->Int(3),
                         list->Int(4),
                         list->Text(5),
                         list->Text(6),
                         list->Text(7)});
    return units;
}

std::vector<TUnitKey> TSqlHistoryStore::UnitKeys()
{
    const auto list = db_->Prepare("SELECT u.name, u.named FROM units u"
                                   " WHERE EXISTS (SELECT 1 FROM readouts r WHERE r.unit_id = u.id)"
                                   " ORDER BY u.name, u.named DESC");
    std::vector<TUnitKey> keys;
    while (list->Step())
        keys.push_back({list->Text(0), list->Int(1) != 0});
    return keys;
}

std::vector<TReadoutRow> TSqlHistoryStore::Readouts(const TUnitKey& unit)
{
    // By time, then id: the order in which AppendInSegment numbers the segments.
    const auto list = db_->Prepare(std::string("SELECT ") + kReadoutColumns +
                                   " WHERE u.name = ? AND u.named = ? ORDER BY r.taken_at, r.id");
    list->Bind(1, unit.Name).Bind(2, unit.Named);
    std::vector<TReadoutRow> rows;
    while (list->Step())
        AppendInSegment(rows, RowOf(*list));
    return rows;
}

namespace {

// A unit's trend row by row from TrendQuery(), oldest first: each row
// follows on the one before, whose histogram is all it keeps of it.
class TTrendReader {
public:
    explicit TTrendReader(const std::string& where) : where_(where) {}

    // Starts the next unit's trend when the row is another unit's; the
    // finished one is handed to `done`.
    template <typename Done>
    void Add(const TSqlStatement& s, Done&& done)
    {
        // Rows must come grouped by unit; a unit met again after another would start a second
        // trend.
        const TUnitKey unit{s.Text(1), s.Int(2) != 0};
        if (!rows_.empty() && !(unit == unit_))
            Finish(done);
        unit_ = unit;
        TTrendRow t;
        t.Id = s.Int(0);
        t.TakenAt = s.Int(3);
        t.AfterService = s.Int(4) != 0;
        t.Cycles = s.Int(5);
        t.OverrunsFrw = s.Int(6);
        t.OverrunsBkw = s.Int(7);
        t.Aborts = s.Int(8);
        t.Lamps = LampsOfKeys(s.Text(9));
        TCycleCounts counts{};
        // Only the histogram is decoded; the angle lists are not fetched at all.
        if (!DecodeInt32s(s.Blob(10), counts))
            throw UnreadableLists(where_, t.Id);
        SetFigures(t, s, 11);
        // Taken before push_back, which may reallocate, and used only before it.
        const TTrendRow* previous = rows_.empty() ? nullptr : &rows_.back();
        if (previous)
            t.Segment = previous->Segment + (t.Cycles < previous->Cycles ? 1 : 0);
        // The first row of a unit gets no previous row or histogram to follow on.
        FollowOn(t, counts, previous, previous ? &previousCounts_ : nullptr);
        rows_.push_back(t);
        // Finish does not reset this, but a unit's first row passes no previous, so it is never
        // read across units.
        previousCounts_ = counts;
    }
    template <typename Done>
    void Finish(Done&& done)
    {
        // The rows are moved out to done; the clear leaves rows_ empty for the next unit.
        if (!rows_.empty())
            done(unit_, std::move(rows_));
        rows_.clear();
    }

private:
    std::string where_;
    TUnitKey unit_;
    std::vector<TTrendRow> rows_;
    TCycleCounts previousCounts_{};
};

}  // namespace

std::vector<TTrendRow> TSqlHistoryStore::Trend(const TUnitKey& unit)
{
    const auto list = db_->Prepare(TrendQuery() + " WHERE u.name = ? AND u.named = ? ORDER BY r.taken_at, r.id");
    list->Bind(1, unit.Name).Bind(2, unit.Named);
    TTrendReader reader(Where());
    std::vector<TTrendRow> trend;
    // Only one unit is queried, so done runs at most once.
    const auto done = [&](const TUnitKey&, std::vector<TTrendRow> rows) { trend = std::move(rows); };
    while (list->Step())
        reader.Add(*list, done);
    reader.Finish(done);
    return trend;
}

std::vector<std::vector<TTrendRow>> TSqlHistoryStore::Trends(const std::vector<TUnitKey>& units)
{
    // For zero or one unit the base class's Trends serves.
    if (units.size() < 2)
        return IHistoryStore::Trends(units);
    std::vector<std::vector<TTrendRow>> trends(units.size());
    std::vector<std::int64_t> ids;
    // Every unit id, asked for or not: batches are ranges of ids, and done drops the trends of
    // units not asked for.
    const auto unitIds = db_->Prepare("SELECT id FROM units ORDER BY id");
    while (unitIds->Step())
        ids.push_back(unitIds->Int(0));
    // A few dozen units a query: a few round trips for a whole plant, and
    // never more than their rows in memory at once. Two statements take
    // turns: while one's rows are read here, the server works on the next.
    constexpr std::size_t kUnitsAtOnce = 64;
    const std::string query = TrendQuery() + " WHERE r.unit_id BETWEEN ? AND ? ORDER BY r.unit_id, r.taken_at, r.id";
    const std::unique_ptr<TSqlStatement> lists[] = {db_->Prepare(query), db_->Prepare(query)};
    const auto start = [&](TSqlStatement& list, std::size_t from) {
        // A batch spans ids[from] to the id 63 places on, or the last id: 150 ids make batches at
        // 0, 64 and 128, the last from ids[128] to ids[149].
        list.Bind(1, ids[from]).Bind(2, ids[std::min(from + kUnitsAtOnce, ids.size()) - 1]);
        list.Start();
    };
    TTrendReader reader(Where());
    const auto done = [&](const TUnitKey& unit, std::vector<TTrendRow> rows) {
        const auto at = std::find(units.begin(), units.end(), unit);
        if (at != units.end())
            trends[static_cast<std::size_t>(at - units.begin())] = std::move(rows);
    };
    if (!ids.empty())
        start(*lists[0], 0);
    // turn alternates 0, 1, 0, ... between the two statements.
    for (std::size_t from = 0, turn = 0; from < ids.size(); from += kUnitsAtOnce, turn ^= 1) {
        TSqlStatement& list = *lists[turn];
        bool more = list.Step();  // the whole answer is here now
        // The next batch starts before this one's rows are read, so the server works on it
        // meanwhile.
        if (from + kUnitsAtOnce < ids.size())
            start(*lists[turn ^ 1], from + kUnitsAtOnce);
        for (; more; more = list.Step())
            reader.Add(list, done);
        // A unit never spans two batches, so each batch closes its last trend.
        reader.Finish(done);
    }
    return trends;
}

bool TSqlHistoryStore::SetAfterService(std::int64_t id, bool afterService)
{
    if (appendOnly_) {
        // The mark is a new, time-stamped row; INSERT ... SELECT writes nothing for an unknown id,
        // so Changes tells whether the read-out exists.
        const auto mark = db_->Prepare("INSERT INTO service_marks (version_id, after_service, marked_at)"
                                       " SELECT id, ?, ? FROM readouts WHERE id = ?");
        mark->Bind(1, afterService).Bind(2, static_cast<std::int64_t>(std::time(nullptr))).Bind(3, id).Run();
        return mark->Changes() > 0;
    }
    // The mark travels to the server too.
    const auto set = db_->Prepare("UPDATE readouts SET after_service = ?, forwarded = 0 WHERE id = ?");
    set->Bind(1, afterService).Bind(2, id).Run();
    return set->Changes() > 0;
}

std::optional<std::string> TSqlHistoryStore::Uid(std::int64_t id)
{
    const auto find = db_->Prepare("SELECT uid FROM readouts WHERE id = ?");
    std::optional<std::string> uid;
    if (find->Bind(1, id).Step())
        uid = find->Text(0);
    find->Run();
    return uid;
}

std::vector<TStoredReadout> TSqlHistoryStore::Waiting(int limit)
{
    // The oldest of those not yet forwarded first, at most `limit` of them.
    const auto list =
        db_->Prepare(std::string("SELECT ") + kStoredColumns + " WHERE r.forwarded = 0 ORDER BY r.id LIMIT ?");
    list->Bind(1, limit);
    std::vector<TStoredReadout> rows;
    while (list->Step())
        rows.push_back(StoredOf(*list));
    return rows;
}

std::vector<TStoredReadout> TSqlHistoryStore::Stored(std::int64_t after, int limit)
{
    // Paging by id: the last id of one page is `after` for the next.
    const auto list = db_->Prepare(std::string("SELECT ") + kStoredColumns + " WHERE r.id > ? ORDER BY r.id LIMIT ?");
    list->Bind(1, after).Bind(2, limit);
    std::vector<TStoredReadout> rows;
    while (list->Step())
        rows.push_back(StoredOf(*list));
    return rows;
}

std::int64_t TSqlHistoryStore::Count()
{
    const auto count = db_->Prepare("SELECT count(*) FROM readouts");
    std::int64_t n = 0;
    if (count->Step())
        n = count->Int(0);
    count->Run();
    return n;
}

THistoryMark TSqlHistoryStore::Mark()
{
    // The count, the highest id (0 when empty) and the count of read-outs after service.
    const auto mark = db_->Prepare("SELECT count(*), coalesce(max(id), 0),"
                                   " (SELECT count(*) FROM readouts WHERE after_service <> 0) FROM readouts");
    THistoryMark m;
    if (mark->Step())
        m = {mark->Int(0), mark->Int(1), mark->Int(2)};
    mark->Run();
    return m;
}

TWaiting TSqlHistoryStore::WaitingSummary()
{
    // The oldest waiting read-out's recorded time, 0 when none wait.
    const auto count = db_->Prepare("SELECT count(*), coalesce(min(recorded_at), 0) FROM readouts WHERE forwarded = 0");
    TWaiting waiting;
    if (count->Step())
        waiting = {count->Int(0), count->Int(1)};
    count->Run();
    return waiting;
}

void TSqlHistoryStore::MarkForwarded(std::span<const TStoredReadout> readouts)
{
    TSqlTransaction transaction(*db_);
    // Only a row whose uid, digest and service mark still match what was sent is marked; one saved
    // again or re-marked meanwhile stays waiting.
    const auto mark = db_->Prepare(
        "UPDATE readouts SET forwarded = 1 WHERE uid = ? AND digest = ? AND after_service = ? AND forwarded = 0");
    for (const auto& r : readouts)
        mark->Bind(1, r.Uid).Bind(2, r.Digest).Bind(3, r.AfterService).Run();
    transaction.Commit();
}

void TSqlHistoryStore::Take(const TStoredReadout& readout)
{
    TSqlTransaction transaction(*db_);
    // On the server the uid is locked first, so two senders of the same read-out take turns and
    // the second finds the first's version.
    if (appendOnly_)
        LockUid(readout.Uid);
    const auto find = db_->Prepare("SELECT id, digest, after_service FROM readouts WHERE uid = ?");
    find->Bind(1, readout.Uid);
    std::optional<std::int64_t> kept;
    bool same = false, marked = false;
    if (find->Step()) {
        kept = find->Int(0);
        same = find->Int(1) == readout.Digest;
        marked = find->Int(2) != 0;
    }
    find->Run();
    // Sent again unchanged: nothing is written.
    if (kept && same) {
        // Only the service mark differs: on the server it is a new mark, locally an update in
        // place.
        if (marked != readout.AfterService && appendOnly_)
            SetAfterService(*kept, readout.AfterService);
        else if (marked != readout.AfterService)
            db_->Prepare("UPDATE readouts SET after_service = ? WHERE id = ?")
                ->Bind(1, readout.AfterService)
                .Bind(2, *kept)
                .Run();
    } else if (kept) {
        // Saved again on its PC: the new version takes the old one's place.
        if (appendOnly_) {
            // The new version goes in and the old one is set aside, in one transaction.
            Insert(readout);
            SetAside(*kept);
        } else {
            // Deleted first, so the uid's conflict clause does not drop the new version.
            db_->Prepare("DELETE FROM readouts WHERE id = ?")->Bind(1, *kept).Run();
            Insert(readout);
        }
    } else if (!FindBytes(readout.File, static_cast<std::uint64_t>(readout.Digest))) {
        // The same data file forwarded by another PC (both imported it) is
        // kept once.
        Insert(readout);
    }
    transaction.Commit();
}
