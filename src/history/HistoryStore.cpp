#include "history/HistoryStore.h"
#include "history/SqlStatement.h"

#include <chrono>
#include <thread>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// A writer waits this long for another one before it gives up: an import of
// thousands of files holds the lock for well under a second per batch.
constexpr int BusyTimeoutMs = 15000;

// Each entry brings the schema from its index to index + 1; entries are only
// ever appended, never changed, so that every older file migrates the same way.
const char* const kMigrations[] = {
    // 0 -> 1
    "CREATE TABLE schema_version (version INTEGER NOT NULL);"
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
    "CREATE INDEX readouts_by_digest ON readouts (digest);",
};
static_assert(std::size(kMigrations) == THistoryStore::SchemaVersion);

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

using TStatement = TSqlStatement;

template <typename T, std::size_t N>
void CopyFromBlob(const std::string& blob, std::array<T, N>& out)
{
    if (blob.size() == sizeof(out))
        std::memcpy(out.data(), blob.data(), sizeof(out));
}

// Creates the folders of a path as mkdir -p does; the folder of the history
// is the user's alone.
void MakeParents(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string dir = path.substr(0, slash);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return;  // opening the file then says what is wrong
    }
}

const char* const kReadoutColumns =
    "r.id, u.name, r.taken_at, r.taken_at_origin, r.source, r.after_service, r.cycles, r.overruns_frw,"
    " r.overruns_bkw, r.aborts, r.lock_angle, r.firmware, r.function, r.lamps, r.angles, r.cycle_counts"
    " FROM readouts r JOIN units u ON u.id = r.unit_id";

TReadoutRow RowOf(const TStatement& s)
{
    TReadoutRow row;
    row.Id = s.Int(0);
    row.Unit = s.Text(1);
    row.TakenAt = s.Int(2);
    row.Origin = static_cast<TTakenAtOrigin>(s.Int(3));
    row.Source = static_cast<TReadoutSource>(s.Int(4));
    row.AfterService = s.Int(5) != 0;
    row.Values.Cycles = s.Int(6);
    row.Values.OverrunsFrw = s.Int(7);
    row.Values.OverrunsBkw = s.Int(8);
    row.Values.Aborts = s.Int(9);
    row.Values.LockAngle = s.Real(10);
    row.Values.Firmware = s.Text(11);
    row.Values.Function = s.Text(12);
    row.Values.Lamps = static_cast<std::uint32_t>(s.Int(13));
    CopyFromBlob(s.Blob(14), row.Values.Angles);
    CopyFromBlob(s.Blob(15), row.Values.CycleCounts);
    return row;
}

}  // namespace

const char* SourceName(TReadoutSource source)
{
    switch (source) {
    case TReadoutSource::Upload: return "upload";
    case TReadoutSource::File: return "file";
    case TReadoutSource::Command: return "command";
    }
    return "?";
}

const char* OriginName(TTakenAtOrigin origin)
{
    switch (origin) {
    case TTakenAtOrigin::DataFile: return "date line";
    case TTakenAtOrigin::FileTime: return "file time";
    case TTakenAtOrigin::Clock: return "clock";
    }
    return "?";
}

std::string THistoryStore::DefaultPath()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && home[0] ? home : ".") + "/.local/share";
    }
    return base + "/quadrelix/history.sqlite";
}

THistoryStore::THistoryStore(const std::string& path) : path_(path)
{
    MakeParents(path);
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw EHistory("Cannot open the history " + path + ": " + reason);
    }
    try {
        sqlite3_busy_timeout(db_, BusyTimeoutMs);
        // Only looked at, not written, before the version is known: a file of a
        // newer program stays exactly as it is.
        const int version = StoredVersion();
        if (version > SchemaVersion)
            throw EHistory("The history " + path + " was written by a newer version of Quadrelix (schema " +
                           std::to_string(version) + "; this program knows up to " + std::to_string(SchemaVersion) +
                           "). It is left unchanged; use the newer program.");
        SwitchToWal();
        // In WAL mode NORMAL keeps every committed transaction when a program
        // is killed; only a power failure may lose the last ones.
        Exec("PRAGMA synchronous=NORMAL");
        Exec("PRAGMA foreign_keys=ON");
        if (version < SchemaVersion)
            Migrate();
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

THistoryStore::~THistoryStore() { sqlite3_close(db_); }

int SwitchToWal(sqlite3* db, int busyTimeoutMs)
{
    // Changing the journal mode needs the file to itself, and SQLite answers
    // "busy" at once instead of calling the busy handler while another program
    // reads it (two programs that start together): try again until the busy
    // timeout is spent.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs);
    while (true) {
        const int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= until)
            return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void THistoryStore::SwitchToWal()
{
    if (::SwitchToWal(db_, BusyTimeoutMs) != SQLITE_OK)
        Fail("cannot be switched to write-ahead logging");
}

void THistoryStore::Fail(const std::string& what)
{
    throw EHistory("The history " + path_ + ": " + what + ": " + sqlite3_errmsg(db_));
}

void THistoryStore::Exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string reason = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        throw EHistory("The history " + path_ + ": " + reason);
    }
}

int THistoryStore::StoredVersion()
{
    TStatement table(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
    if (!table.Ok() || table.Step() != SQLITE_ROW) {
        const int code = sqlite3_errcode(db_);
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
            throw EHistory("The file " + path_ + " is no history database; it is left unchanged.");
        Fail("cannot be read");
    }
    if (table.Int(0) == 0) {
        TStatement any(db_, "SELECT count(*) FROM sqlite_master");
        if (any.Ok() && any.Step() == SQLITE_ROW && any.Int(0) != 0)
            throw EHistory("The file " + path_ + " is an SQLite database but no history; it is left unchanged.");
        return 0;
    }
    TStatement version(db_, "SELECT version FROM schema_version");
    if (!version.Ok() || version.Step() != SQLITE_ROW)
        Fail("its schema version cannot be read");
    return static_cast<int>(version.Int(0));
}

void THistoryStore::Migrate()
{
    // Another program may migrate at the same moment: the write lock is taken
    // first and the version read again under it.
    Exec("BEGIN IMMEDIATE");
    try {
        int version = StoredVersion();
        if (version > SchemaVersion)
            throw EHistory("The history " + path_ + " was just upgraded by a newer version of Quadrelix.");
        for (; version < SchemaVersion; ++version) {
            Exec(kMigrations[version]);
            TStatement set(db_, "UPDATE schema_version SET version = ?");
            set.Bind(1, static_cast<std::int64_t>(version + 1));
            if (set.Step() != SQLITE_DONE)
                Fail("cannot record its schema version");
        }
        Exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

THistoryStore::TBatch::TBatch(THistoryStore& store) : store_(store)
{
    if (store_.batchDepth_ == 0)
        store_.Exec("BEGIN IMMEDIATE");
    ++store_.batchDepth_;
}

THistoryStore::TBatch::~TBatch()
{
    if (!open_)
        return;
    if (--store_.batchDepth_ == 0)
        sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void THistoryStore::TBatch::Commit()
{
    if (!open_)
        return;
    open_ = false;
    if (--store_.batchDepth_ == 0) {
        try {
            store_.Exec("COMMIT");
        } catch (...) {
            sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
}

std::optional<std::int64_t> THistoryStore::FindBytes(const std::string& bytes, std::uint64_t digest)
{
    TStatement find(db_, "SELECT id, file FROM readouts WHERE digest = ?");
    if (!find.Ok())
        Fail("cannot be searched");
    find.Bind(1, static_cast<std::int64_t>(digest));
    int rc;
    while ((rc = find.Step()) == SQLITE_ROW)
        if (find.Blob(1) == bytes)
            return find.Int(0);
    if (rc != SQLITE_DONE)
        Fail("cannot be searched");
    return std::nullopt;
}

std::int64_t THistoryStore::UnitId(const std::string& name)
{
    TStatement insert(db_, "INSERT INTO units (name) VALUES (?) ON CONFLICT (name) DO NOTHING");
    if (!insert.Ok() || insert.Bind(1, name).Step() != SQLITE_DONE)
        Fail("cannot keep the unit");
    TStatement find(db_, "SELECT id FROM units WHERE name = ?");
    if (!find.Ok() || find.Bind(1, name).Step() != SQLITE_ROW)
        Fail("cannot find the unit");
    return find.Int(0);
}

std::int64_t THistoryStore::Insert(const TNewReadout& readout, std::uint64_t digest)
{
    const TReadoutValues v = ValuesOf(readout.Data);
    TStatement insert(db_,
                      "INSERT INTO readouts (unit_id, taken_at, taken_at_origin, source, recorded_at, digest, file,"
                      " cycles, overruns_frw, overruns_bkw, aborts, lock_angle, firmware, function, lamps, angles,"
                      " cycle_counts) VALUES (?, ?, ?, ?, strftime('%s', 'now'), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.Ok())
        Fail("cannot take a read-out");
    insert.Bind(1, UnitId(UnitNameOf(readout.Data.Location)))
        .Bind(2, readout.TakenAt)
        .Bind(3, static_cast<std::int64_t>(readout.Origin))
        .Bind(4, static_cast<std::int64_t>(readout.Source))
        .Bind(5, static_cast<std::int64_t>(digest))
        .BindBlob(6, readout.Bytes.data(), readout.Bytes.size())
        .Bind(7, v.Cycles)
        .Bind(8, v.OverrunsFrw)
        .Bind(9, v.OverrunsBkw)
        .Bind(10, v.Aborts)
        .Bind(11, v.LockAngle)
        .Bind(12, v.Firmware)
        .Bind(13, v.Function)
        .Bind(14, static_cast<std::int64_t>(v.Lamps))
        .BindBlob(15, v.Angles.data(), sizeof(v.Angles))
        .BindBlob(16, v.CycleCounts.data(), sizeof(v.CycleCounts));
    if (insert.Step() != SQLITE_DONE)
        Fail("cannot keep the read-out");
    return sqlite3_last_insert_rowid(db_);
}

TAddResult THistoryStore::Add(const TNewReadout& readout)
{
    const std::uint64_t digest = Digest(readout.Bytes);
    TBatch batch(*this);
    TAddResult result;
    if (const auto known = FindBytes(readout.Bytes, digest)) {
        result.Id = *known;
    } else {
        result.Id = Insert(readout, digest);
        result.Added = true;
    }
    batch.Commit();
    return result;
}

TAddResult THistoryStore::Replace(std::int64_t id, const TNewReadout& readout)
{
    const std::uint64_t digest = Digest(readout.Bytes);
    TBatch batch(*this);
    TAddResult result;
    const auto known = FindBytes(readout.Bytes, digest);
    if (known && *known == id) {
        result.Id = id;
    } else {
        TStatement remove(db_, "DELETE FROM readouts WHERE id = ?");
        if (!remove.Ok() || remove.Bind(1, id).Step() != SQLITE_DONE)
            Fail("cannot replace a read-out");
        if (known) {
            result.Id = *known;
        } else {
            result.Id = Insert(readout, digest);
            result.Added = true;
        }
        // A unit left without read-outs (the unsaved read-out had no location
        // yet) is not listed any more.
        Exec("DELETE FROM units WHERE id NOT IN (SELECT unit_id FROM readouts)");
    }
    batch.Commit();
    return result;
}

std::optional<std::string> THistoryStore::Bytes(std::int64_t id)
{
    TStatement find(db_, "SELECT file FROM readouts WHERE id = ?");
    if (!find.Ok())
        Fail("cannot be read");
    const int rc = find.Bind(1, id).Step();
    if (rc == SQLITE_ROW)
        return find.Blob(0);
    if (rc != SQLITE_DONE)
        Fail("cannot be read");
    return std::nullopt;
}

std::optional<TReadoutRow> THistoryStore::Readout(std::int64_t id)
{
    TStatement find(db_, (std::string("SELECT ") + kReadoutColumns + " WHERE r.id = ?").c_str());
    if (!find.Ok())
        Fail("cannot be read");
    const int rc = find.Bind(1, id).Step();
    if (rc == SQLITE_ROW) {
        // The segment is a matter of the unit's whole series.
        TReadoutRow row = RowOf(find);
        for (const auto& other : Readouts(row.Unit))
            if (other.Id == id)
                row.Segment = other.Segment;
        return row;
    }
    if (rc != SQLITE_DONE)
        Fail("cannot be read");
    return std::nullopt;
}

std::vector<TUnitSummary> THistoryStore::Units()
{
    TStatement list(db_, "SELECT u.name, count(r.id), min(r.taken_at), max(r.taken_at) FROM units u"
                         " JOIN readouts r ON r.unit_id = u.id GROUP BY u.id ORDER BY u.name");
    if (!list.Ok())
        Fail("cannot be read");
    std::vector<TUnitSummary> units;
    int rc;
    while ((rc = list.Step()) == SQLITE_ROW)
        units.push_back({list.Text(0), static_cast<int>(list.Int(1)), list.Int(2), list.Int(3)});
    if (rc != SQLITE_DONE)
        Fail("cannot be read");
    return units;
}

std::vector<TReadoutRow> THistoryStore::Readouts(const std::string& unit)
{
    TStatement list(db_,
                    (std::string("SELECT ") + kReadoutColumns + " WHERE u.name = ? ORDER BY r.taken_at, r.id").c_str());
    if (!list.Ok())
        Fail("cannot be read");
    list.Bind(1, unit);
    std::vector<TReadoutRow> rows;
    int rc;
    while ((rc = list.Step()) == SQLITE_ROW) {
        TReadoutRow row = RowOf(list);
        if (!rows.empty())
            row.Segment = rows.back().Segment + (row.Values.Cycles < rows.back().Values.Cycles ? 1 : 0);
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        Fail("cannot be read");
    return rows;
}

bool THistoryStore::SetAfterService(std::int64_t id, bool afterService)
{
    TStatement set(db_, "UPDATE readouts SET after_service = ? WHERE id = ?");
    if (!set.Ok() || set.Bind(1, static_cast<std::int64_t>(afterService)).Bind(2, id).Step() != SQLITE_DONE)
        Fail("cannot mark the read-out");
    return sqlite3_changes(db_) > 0;
}
