#include "history/SqliteHistoryStore.h"

#include <cstring>
#include <iterator>

#include "history/SqliteDatabase.h"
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

void MigrateTo3(TSqlDatabase& db)
{
    // Read-outs kept before have not been forwarded anywhere: each gets its
    // id now and waits for a server, should the PC be given one.
    db.Execute("ALTER TABLE readouts ADD COLUMN uid TEXT NOT NULL DEFAULT '';"
               "ALTER TABLE readouts ADD COLUMN forwarded INTEGER NOT NULL DEFAULT 0;");
    const auto rows = db.Prepare("SELECT id FROM readouts");
    const auto set = db.Prepare("UPDATE readouts SET uid = ? WHERE id = ?");
    while (rows->Step())
        set->Bind(1, NewReadoutUid()).Bind(2, rows->Int(0)).Run();
    db.Execute("CREATE UNIQUE INDEX readouts_by_uid ON readouts (uid);"
               "CREATE INDEX readouts_waiting ON readouts (id) WHERE forwarded = 0;");
}

// The changes of each unit's health (HealthEvents.h). The unit is kept by its
// name, not by reference: a unit's events outlive a unit that a Save renamed.
void MigrateTo4(TSqlDatabase& db)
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

// Trends read the figures kept beside each read-out instead of its lists.
void MigrateTo5(TSqlDatabase& db) { TSqlHistoryStore::KeepTrendFigures(db, "readouts"); }

// Each entry brings the schema from its index to index + 1; entries are only
// ever appended, never changed, so that every older file migrates the same way.
const TSqlHistoryStore::TMigration kMigrations[] = {MigrateTo1, MigrateTo2, MigrateTo3, MigrateTo4, MigrateTo5};
static_assert(std::size(kMigrations) == TSqlHistoryStore::SchemaVersion);

}  // namespace

TSqliteHistoryStore::TSqliteHistoryStore(const std::string& path)
    : TSqlHistoryStore(std::make_unique<TSqliteDatabase>(path))
{
    auto& db = static_cast<TSqliteDatabase&>(Database());
    Open(
        kMigrations,
        [&] {
            db.UseWriteAheadLog();
            // A migration rebuilds tables that others refer to: their
            // references are checked once, at the end, instead of at each step.
            db.CheckForeignKeys(false);
        },
        [&] {
            if (db.Prepare("PRAGMA foreign_key_check")->Step())
                throw EHistory("The history " + db.Where() + " cannot be upgraded: a read-out refers to no unit.");
        });
    db.CheckForeignKeys(true);
}
