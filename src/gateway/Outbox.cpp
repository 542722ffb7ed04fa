#include "gateway/Outbox.h"

#include <sqlite3.h>

#include <filesystem>

#include "history/HistoryStore.h"
#include "history/SqlStatement.h"

namespace {

// The history's statement, failing as the outbox's other calls do.
class TStatement {
public:
    TStatement(sqlite3* db, const char* sql) : db_(db), s_(db, sql)
    {
        if (!s_.Ok())
            Fail();
    }

    void Bind(int i, std::int64_t v) { s_.Bind(i, v); }
    void Bind(int i, const std::string& v) { s_.BindBlob(i, v.data(), v.size()); }
    bool Step()
    {
        const int rc = s_.Step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            Fail();
        return rc == SQLITE_ROW;
    }
    std::int64_t Int(int col) const { return s_.Int(col); }
    std::string Text(int col) const { return s_.Blob(col); }

private:
    [[noreturn]] void Fail() const { throw EOutbox(std::string("outbox: ") + sqlite3_errmsg(db_)); }

    sqlite3* db_;
    TSqlStatement s_;
};

TOutMessage MessageFrom(const TStatement& s)
{
    TOutMessage m;
    m.Id = s.Int(0);
    m.Topic = s.Text(1);
    m.Payload = s.Text(2);
    m.Qos = static_cast<int>(s.Int(3));
    m.Retain = s.Int(4) != 0;
    return m;
}

}  // namespace

TOutbox::TOutbox(const std::string& path)
{
    std::error_code ec;
    const auto dir = std::filesystem::path(path).parent_path();
    if (!dir.empty())
        std::filesystem::create_directories(dir, ec);
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw EOutbox("cannot open the database '" + path + "': " + why);
    }
    // Other programs write the same file (the desktop, quadrelix-readout):
    // WAL lets them read while we write, and the busy timeout waits for theirs.
    sqlite3_busy_timeout(db_, 5000);
    CreateTables(path);
}

TOutbox::TOutbox(THistoryStore& store) : db_(store.Connection()), owned_(false) { CreateTables(store.Path()); }

void TOutbox::CreateTables(const std::string& path)
{
    try {
        // The history's connection comes with the store's own settings.
        if (owned_) {
            if (SwitchToWal(db_, 5000) != SQLITE_OK)
                throw EOutbox(std::string("cannot switch to write-ahead logging: ") + sqlite3_errmsg(db_));
            Exec("PRAGMA synchronous=NORMAL");
        }
        Exec("CREATE TABLE IF NOT EXISTS gateway_readout ("
             " id INTEGER PRIMARY KEY AUTOINCREMENT, unit TEXT NOT NULL, taken_ms INTEGER NOT NULL,"
             " ok INTEGER NOT NULL, record BLOB NOT NULL)");
        Exec("CREATE TABLE IF NOT EXISTS gateway_outbox ("
             " id INTEGER PRIMARY KEY AUTOINCREMENT, readout_id INTEGER NOT NULL REFERENCES gateway_readout(id),"
             " topic TEXT NOT NULL, payload BLOB NOT NULL, qos INTEGER NOT NULL, retain INTEGER NOT NULL)");
        Exec("CREATE TABLE IF NOT EXISTS gateway_retained ("
             " topic TEXT PRIMARY KEY, payload BLOB NOT NULL, qos INTEGER NOT NULL)");
        Exec("CREATE TABLE IF NOT EXISTS gateway_announced ("
             " topic TEXT PRIMARY KEY, unit TEXT NOT NULL, firmware TEXT NOT NULL)");
    } catch (const EOutbox& e) {
        if (owned_)
            sqlite3_close(db_);
        db_ = nullptr;
        throw EOutbox("cannot use the database '" + path + "': " + e.what());
    }
}

TOutbox::~TOutbox()
{
    if (owned_)
        sqlite3_close(db_);
}

void TOutbox::Exec(const char* sql) const
{
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string why = message != nullptr ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        throw EOutbox("outbox: " + why);
    }
}

std::int64_t TOutbox::Record(const TReadoutEntry& entry, const TMakeMessages& make)
{
    // IMMEDIATE takes the write lock at once, so a busy database waits here
    // rather than failing half-way. Within the history's transaction a
    // savepoint keeps that transaction the only one.
    const bool nested = sqlite3_get_autocommit(db_) == 0;
    Exec(nested ? "SAVEPOINT outbox_record" : "BEGIN IMMEDIATE");
    try {
        TStatement insert(db_, "INSERT INTO gateway_readout(unit, taken_ms, ok, record) VALUES(?,?,?,?)");
        insert.Bind(1, entry.Unit);
        insert.Bind(2, entry.TakenMs);
        insert.Bind(3, entry.Ok ? 1 : 0);
        insert.Bind(4, entry.Record);
        insert.Step();
        const std::int64_t id = sqlite3_last_insert_rowid(db_);
        std::string record = entry.Record;
        const std::vector<TOutMessage> messages = make(id, record);
        if (record != entry.Record) {
            TStatement update(db_, "UPDATE gateway_readout SET record = ? WHERE id = ?");
            update.Bind(1, record);
            update.Bind(2, id);
            update.Step();
        }
        for (const TOutMessage& m : messages) {
            TStatement out(db_,
                           "INSERT INTO gateway_outbox(readout_id, topic, payload, qos, retain) VALUES(?,?,?,?,?)");
            out.Bind(1, id);
            out.Bind(2, m.Topic);
            out.Bind(3, m.Payload);
            out.Bind(4, m.Qos);
            out.Bind(5, m.Retain ? 1 : 0);
            out.Step();
        }
        Exec(nested ? "RELEASE outbox_record" : "COMMIT");
        return id;
    } catch (...) {
        if (nested) {
            sqlite3_exec(db_, "ROLLBACK TO outbox_record", nullptr, nullptr, nullptr);
            sqlite3_exec(db_, "RELEASE outbox_record", nullptr, nullptr, nullptr);
        } else {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        throw;
    }
}

std::vector<TOutMessage> TOutbox::Pending(std::int64_t afterId, int limit) const
{
    TStatement s(db_, "SELECT id, topic, payload, qos, retain FROM gateway_outbox WHERE id > ? ORDER BY id LIMIT ?");
    s.Bind(1, afterId);
    s.Bind(2, limit);
    std::vector<TOutMessage> messages;
    while (s.Step())
        messages.push_back(MessageFrom(s));
    return messages;
}

std::int64_t TOutbox::PendingCount() const
{
    TStatement s(db_, "SELECT count(*) FROM gateway_outbox");
    s.Step();
    return s.Int(0);
}

void TOutbox::Delivered(std::int64_t id)
{
    Exec("BEGIN IMMEDIATE");
    try {
        TStatement keep(db_, "INSERT OR REPLACE INTO gateway_retained(topic, payload, qos)"
                             " SELECT topic, payload, qos FROM gateway_outbox WHERE id = ? AND retain = 1");
        keep.Bind(1, id);
        keep.Step();
        TStatement drop(db_, "DELETE FROM gateway_outbox WHERE id = ?");
        drop.Bind(1, id);
        drop.Step();
        Exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::vector<TOutMessage> TOutbox::RetainedToRepeat() const
{
    TStatement s(db_, "SELECT 0, topic, payload, qos, 1 FROM gateway_retained r"
                      " WHERE NOT EXISTS (SELECT 1 FROM gateway_outbox o WHERE o.topic = r.topic) ORDER BY topic");
    std::vector<TOutMessage> messages;
    while (s.Step())
        messages.push_back(MessageFrom(s));
    return messages;
}

std::vector<TOutbox::TAnnounced> TOutbox::Announced() const
{
    TStatement s(db_, "SELECT topic, unit, firmware FROM gateway_announced ORDER BY topic");
    std::vector<TAnnounced> all;
    while (s.Step())
        all.push_back({s.Text(0), s.Text(1), s.Text(2)});
    return all;
}

void TOutbox::SetAnnounced(const TAnnounced& announced)
{
    TStatement s(db_, "INSERT OR REPLACE INTO gateway_announced(topic, unit, firmware) VALUES (?, ?, ?)");
    s.Bind(1, announced.Topic);
    s.Bind(2, announced.Unit);
    s.Bind(3, announced.Firmware);
    s.Step();
}

void TOutbox::ForgetAnnounced(const std::string& topic)
{
    TStatement s(db_, "DELETE FROM gateway_announced WHERE topic = ?");
    s.Bind(1, topic);
    s.Step();
}
