#include "history/SqliteHistoryStore.h"

#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>

#include "history/ValueEncoding.h"

namespace {

// Schema 1 as it was first written; a new file goes through it too, so that
// every file reaches the current schema by the same steps.
const char* const kSchema1 = "CREATE TABLE schema_version (version INTEGER NOT NULL);"
                             "INSERT INTO schema_version (version) VALUES (0);"
                             "CREATE TABLE units ("
                             "  id INTEGER PRIMARY KEY,"
                             "  name TEXT NOT NULL UNIQUE);"
                             // AUTOINCREMENT: an id once shown is never given to another read-out.
                             "CREATE TABLE readouts ("
                             "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
                             "  unit_id INTEGER NOT NULL REFERENCES units(id),"
                             "  taken_at INTEGER NOT NULL,"
                             "  taken_at_origin INTEGER NOT NULL,"
                             "  source INTEGER NOT NULL,"
                             "  recorded_at INTEGER NOT NULL,"
                             "  after_service INTEGER NOT NULL DEFAULT 0,"
                             "  digest INTEGER NOT NULL,"
                             "  file BLOB NOT NULL,"
                             "  cycles INTEGER NOT NULL,"
                             "  overruns_frw INTEGER NOT NULL,"
                             "  overruns_bkw INTEGER NOT NULL,"
                             "  aborts INTEGER NOT NULL,"
                             "  lock_angle REAL NOT NULL,"
                             "  firmware TEXT NOT NULL,"
                             "  function TEXT NOT NULL,"
                             "  lamps INTEGER NOT NULL,"
                             "  angles BLOB NOT NULL,"
                             "  cycle_counts BLOB NOT NULL);"
                             "CREATE INDEX readouts_by_unit ON readouts (unit_id, taken_at, id);"
                             "CREATE INDEX readouts_by_digest ON readouts (digest);";

void MigrateTo1(TSqlDatabase& db) { db.Execute(kSchema1); }

// Schema 1 stored the lamps as bits in this order of the lamp table; the
// table may change, these bits never do.
const char* const kSchema1LampBits[] = {
    "common_fault",
    "secure_state",
    "sensor_defect",
    "overrun_forward",
    "overrun_backward",
    "wrong_direction_forward",
    "wrong_direction_backward",
    "short_circuit",
    "lock_angle_reserve",
    "lock_angle_reserve_end",
    "start_up",
    "changed_sensor_position",
    "changed_rotary_mode",
    "changed_rotary_direction",
    "changed_lock_angle",
    "both_inputs_on",
    "in_forward_on",
    "in_backward_on",
    "in_moving_slowly",
    "in_forward_through",
    "in_turn_two_times",
    "out_forward_start",
    "out_backward_start",
    "out_common_fault",
    "out_warning_lock_angle_reserve",
    "out_in_position",
    "out_overrun_forward",
    "out_overrun_backward",
    "out_in_position_forward",
    "out_in_position_backward",
    "out_target_inside_lock_angle",
};

std::string Schema1LampKeys(std::uint64_t bits)
{
    std::string keys;
    for (std::size_t i = 0; i < std::size(kSchema1LampBits); ++i)
        if ((bits >> i) & 1u)
            keys += (keys.empty() ? "" : ",") + std::string(kSchema1LampBits[i]);
    return keys;
}

// Schema 1 copied the lists' memory as it was: the machine's own byte order,
// which is the machine that reads it now.
template <typename T>
std::string Schema1List(const std::string& blob, std::string (*encode)(std::span<const T>))
{
    std::vector<T> values(blob.size() / sizeof(T));
    std::memcpy(values.data(), blob.data(), values.size() * sizeof(T));
    return encode(values);
}

void MigrateTo2(TSqlDatabase& db)
{
    // A named unit and a location of the same text are two units; each
    // existing unit is a location, and keeps it as its name.
    db.Execute("CREATE TABLE units_v2 ("
               "  id INTEGER PRIMARY KEY,"
               "  name TEXT NOT NULL,"
               "  named INTEGER NOT NULL,"
               "  UNIQUE (name, named));"
               "INSERT INTO units_v2 (id, name, named) SELECT id, name, 0 FROM units;"
               "DROP TABLE units;"
               "ALTER TABLE units_v2 RENAME TO units;"
               "ALTER TABLE readouts ADD COLUMN location TEXT NOT NULL DEFAULT '';"
               "ALTER TABLE readouts ADD COLUMN port TEXT NOT NULL DEFAULT '';"
               "ALTER TABLE readouts ADD COLUMN host TEXT NOT NULL DEFAULT '';"
               "ALTER TABLE readouts ADD COLUMN lamp_keys TEXT NOT NULL DEFAULT '';"
               "UPDATE readouts SET location = (SELECT CASE WHEN u.name = '(no location)' THEN '' ELSE u.name END"
               "  FROM units u WHERE u.id = readouts.unit_id);");
    const auto rows = db.Prepare("SELECT id, lamps, angles, cycle_counts FROM readouts");
    const auto set = db.Prepare("UPDATE readouts SET lamp_keys = ?, angles = ?, cycle_counts = ? WHERE id = ?");
    while (rows->Step()) {
        set->Bind(1, Schema1LampKeys(static_cast<std::uint64_t>(rows->Int(1))))
            .BindBlob(2, Schema1List<double>(rows->Blob(2), EncodeDoubles))
            .BindBlob(3, Schema1List<std::int32_t>(rows->Blob(3), EncodeInt32s))
            .Bind(4, rows->Int(0))
            .Run();
    }
    db.Execute("ALTER TABLE readouts DROP COLUMN lamps");
}

// The changes of each unit's health (HealthEvents.h). The unit is kept by its
// name, not by reference: a unit's events outlive a unit that a Save renamed.
void MigrateTo3(TSqlDatabase& db)
{
    db.Execute("CREATE TABLE health_events ("
               "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
               "  unit TEXT NOT NULL,"
               "  named INTEGER NOT NULL,"
               "  from_level TEXT NOT NULL,"
               "  to_level TEXT NOT NULL,"
               "  reasons TEXT NOT NULL,"
               "  readout_id INTEGER NOT NULL,"
               "  taken_at INTEGER NOT NULL,"
               "  recorded_at INTEGER NOT NULL);"
               "CREATE INDEX health_events_by_unit ON health_events (unit, named, id);");
}

// Each entry brings the schema from its index to index + 1; entries are only
// ever appended, never changed, so that every older file migrates the same way.
void (*const kMigrations[])(TSqlDatabase&) = {MigrateTo1, MigrateTo2, MigrateTo3};
static_assert(std::size(kMigrations) == TSqliteHistoryStore::SchemaVersion);

// 64-bit FNV-1a: finds the candidates for a duplicate; the bytes decide.
std::uint64_t Digest(const std::string& bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

const char* const kReadoutColumns =
    "r.id, u.name, u.named, r.location, r.port, r.host, r.taken_at, r.taken_at_origin, r.source, r.after_service,"
    " r.cycles, r.overruns_frw, r.overruns_bkw, r.aborts, r.lock_angle, r.firmware, r.function, r.lamp_keys,"
    " r.angles, r.cycle_counts FROM readouts r JOIN units u ON u.id = r.unit_id";

}  // namespace

TSqliteHistoryStore::TSqliteHistoryStore(const std::string& path) : db_(path)
{
    // Only looked at, not written, before the version is known: a file of a
    // newer program stays exactly as it is.
    const int version = StoredVersion();
    if (version > SchemaVersion)
        throw EHistory("The history " + path + " was written by a newer version of Quadrelix (schema " +
                       std::to_string(version) + "; this program knows up to " + std::to_string(SchemaVersion) +
                       "). It is left unchanged; use the newer program.");
    db_.UseWriteAheadLog();
    if (version < SchemaVersion)
        Migrate();
    db_.CheckForeignKeys(true);
}

int TSqliteHistoryStore::StoredVersion()
{
    const auto table =
        db_.Prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
    table->Step();
    if (table->Int(0) == 0) {
        const auto any = db_.Prepare("SELECT count(*) FROM sqlite_master");
        if (any->Step() && any->Int(0) != 0)
            throw EHistory("The file " + db_.Where() + " is an SQLite database but no history; it is left unchanged.");
        return 0;
    }
    const auto version = db_.Prepare("SELECT version FROM schema_version");
    if (!version->Step())
        throw EHistory("The history " + db_.Where() + ": its schema version cannot be read");
    return static_cast<int>(version->Int(0));
}

void TSqliteHistoryStore::Migrate()
{
    // A migration rebuilds tables that others refer to: their references are
    // checked once, at the end, instead of at each step.
    db_.CheckForeignKeys(false);
    // Another program may migrate at the same moment: the write lock is taken
    // first and the version read again under it.
    TSqlTransaction transaction(db_);
    int version = StoredVersion();
    if (version > SchemaVersion)
        throw EHistory("The history " + db_.Where() + " was just upgraded by a newer version of Quadrelix.");
    for (; version < SchemaVersion; ++version) {
        kMigrations[version](db_);
        db_.Prepare("UPDATE schema_version SET version = ?")->Bind(1, version + 1).Run();
    }
    if (db_.Prepare("PRAGMA foreign_key_check")->Step())
        throw EHistory("The history " + db_.Where() + " cannot be upgraded: a read-out refers to no unit.");
    transaction.Commit();
}

std::optional<std::int64_t> TSqliteHistoryStore::FindBytes(const std::string& bytes, std::uint64_t digest)
{
    const auto find = db_.Prepare("SELECT id, file FROM readouts WHERE digest = ?");
    find->Bind(1, static_cast<std::int64_t>(digest));
    while (find->Step())
        if (find->Blob(1) == bytes)
            return find->Int(0);
    return std::nullopt;
}

std::int64_t TSqliteHistoryStore::UnitId(const TUnitKey& unit)
{
    db_.Prepare("INSERT INTO units (name, named) VALUES (?, ?) ON CONFLICT (name, named) DO NOTHING")
        ->Bind(1, unit.Name)
        .Bind(2, unit.Named)
        .Run();
    const auto find = db_.Prepare("SELECT id FROM units WHERE name = ? AND named = ?");
    find->Bind(1, unit.Name).Bind(2, unit.Named);
    if (!find->Step())
        throw EHistory("The history " + db_.Where() + ": the unit " + unit.Name + " cannot be kept");
    return find->Int(0);
}

std::int64_t TSqliteHistoryStore::Insert(const TNewReadout& readout, std::uint64_t digest)
{
    const TReadoutValues v = ValuesOf(readout.Data);
    const auto insert =
        db_.Prepare("INSERT INTO readouts (unit_id, location, port, host, taken_at, taken_at_origin, source,"
                    " recorded_at, digest, file, cycles, overruns_frw, overruns_bkw, aborts, lock_angle, firmware,"
                    " function, lamp_keys, angles, cycle_counts)"
                    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
    const std::string location = UnitNameOf(readout.Data.Location);
    insert->Bind(1, UnitId(readout.Unit()))
        .Bind(2, location == NoLocation ? std::string() : location)
        .Bind(3, readout.Port)
        .Bind(4, readout.Host)
        .Bind(5, readout.TakenAt)
        .Bind(6, static_cast<int>(readout.Origin))
        .Bind(7, static_cast<int>(readout.Source))
        .Bind(8, static_cast<std::int64_t>(std::time(nullptr)))
        .Bind(9, static_cast<std::int64_t>(digest))
        .BindBlob(10, readout.Bytes)
        .Bind(11, v.Cycles)
        .Bind(12, v.OverrunsFrw)
        .Bind(13, v.OverrunsBkw)
        .Bind(14, v.Aborts)
        .Bind(15, v.LockAngle)
        .Bind(16, v.Firmware)
        .Bind(17, v.Function)
        .Bind(18, LampKeysOf(v.Lamps))
        .BindBlob(19, EncodeDoubles(std::span(v.Angles.front().data(), AngleListCount * AngleRowCount)))
        .BindBlob(20, EncodeInt32s(v.CycleCounts));
    insert->Step();
    const std::int64_t id = insert->Int(0);
    insert->Run();
    return id;
}

TReadoutRow TSqliteHistoryStore::RowOf(const TSqlStatement& s) const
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
    if (!DecodeDoubles(s.Blob(18), std::span(row.Values.Angles.front().data(), AngleListCount * AngleRowCount)) ||
        !DecodeInt32s(s.Blob(19), row.Values.CycleCounts))
        throw EHistory("The history " + db_.Where() + ": the lists of read-out " + std::to_string(row.Id) +
                       " are not stored as a read-out's lists; it cannot be used.");
    return row;
}

TAddResult TSqliteHistoryStore::Add(const TNewReadout& readout)
{
    const std::uint64_t digest = Digest(readout.Bytes);
    TSqlTransaction transaction(db_);
    TAddResult result;
    if (const auto known = FindBytes(readout.Bytes, digest)) {
        result.Id = *known;
    } else {
        result.Id = Insert(readout, digest);
        result.Added = true;
    }
    transaction.Commit();
    return result;
}

TAddResult TSqliteHistoryStore::Replace(std::int64_t id, const TNewReadout& readout)
{
    const std::uint64_t digest = Digest(readout.Bytes);
    TSqlTransaction transaction(db_);
    TAddResult result;
    const auto known = FindBytes(readout.Bytes, digest);
    if (known && *known == id) {
        result.Id = id;
    } else {
        db_.Prepare("DELETE FROM readouts WHERE id = ?")->Bind(1, id).Run();
        if (known) {
            result.Id = *known;
        } else {
            result.Id = Insert(readout, digest);
            result.Added = true;
        }
        // A unit left without read-outs (the unsaved read-out had no location
        // yet) is not listed any more.
        db_.Execute("DELETE FROM units WHERE id NOT IN (SELECT unit_id FROM readouts)");
    }
    transaction.Commit();
    return result;
}

std::optional<std::string> TSqliteHistoryStore::Bytes(std::int64_t id)
{
    const auto find = db_.Prepare("SELECT file FROM readouts WHERE id = ?");
    if (find->Bind(1, id).Step())
        return find->Blob(0);
    return std::nullopt;
}

std::optional<TReadoutRow> TSqliteHistoryStore::Readout(std::int64_t id)
{
    const auto find = db_.Prepare(std::string("SELECT ") + kReadoutColumns + " WHERE r.id = ?");
    if (!find->Bind(1, id).Step())
        return std::nullopt;
    // The segment is a matter of the unit's whole series.
    TReadoutRow row = RowOf(*find);
    for (const auto& other : Readouts(row.Unit))
        if (other.Id == id)
            row.Segment = other.Segment;
    return row;
}

std::vector<TUnitSummary> TSqliteHistoryStore::Units()
{
    const auto list =
        db_.Prepare("SELECT u.name, u.named, s.n, s.first, s.last, l.location, l.port, l.host FROM units u"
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

std::vector<TReadoutRow> TSqliteHistoryStore::Readouts(const TUnitKey& unit)
{
    const auto list = db_.Prepare(std::string("SELECT ") + kReadoutColumns +
                                  " WHERE u.name = ? AND u.named = ? ORDER BY r.taken_at, r.id");
    list->Bind(1, unit.Name).Bind(2, unit.Named);
    std::vector<TReadoutRow> rows;
    while (list->Step()) {
        TReadoutRow row = RowOf(*list);
        if (!rows.empty())
            row.Segment = rows.back().Segment + (row.Values.Cycles < rows.back().Values.Cycles ? 1 : 0);
        rows.push_back(std::move(row));
    }
    return rows;
}

bool TSqliteHistoryStore::SetAfterService(std::int64_t id, bool afterService)
{
    const auto set = db_.Prepare("UPDATE readouts SET after_service = ? WHERE id = ?");
    set->Bind(1, afterService).Bind(2, id).Run();
    return set->Changes() > 0;
}
