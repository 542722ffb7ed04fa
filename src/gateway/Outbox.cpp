/*
 * Keeps what the gateway must send in three SQLite tables, on a file of its own or on the history
 * store's connection. Both constructors run CreateTables, which refuses any dialect but SQLite.
 * Record writes a read-out and the messages its callback builds in one transaction. Pending pages
 * through the queue by id, Delivered moves a message out of the queue, and RetainedToRepeat lists
 * the retained topics that have nothing queued.
 */
#include "gateway/Outbox.h"

#include "history/HistoryStore.h"
#include "history/SqliteDatabase.h"

namespace {

std::unique_ptr<TSqlDatabase> OwnFile(const std::string& path)
{
    auto db = std::make_unique<TSqliteDatabase>(path);
    // Other programs write the same file (the desktop, quadrelix-readout):
    // WAL lets them read while we write, and the busy timeout waits for theirs.
    db->UseWriteAheadLog();
    return db;
}

// Reads columns 0 to 4 as id, topic, payload, qos and retain, so every query that feeds it must
// select in that order.
TOutMessage MessageFrom(const TSqlStatement& s)
{
    TOutMessage m;
    m.Id = s.Int(0);
    m.Topic = s.Blob(1);
    m.Payload = s.Blob(2);
    m.Qos = static_cast<int>(s.Int(3));
    m.Retain = s.Int(4) != 0;
    return m;
}

}  // namespace

// owned_ is declared before db_, so it is set first and db_ can refer to the object it holds.
TOutbox::TOutbox(const std::string& path) : owned_(OwnFile(path)), db_(*owned_) { CreateTables(); }

TOutbox::TOutbox(IHistoryStore& store) : db_(store.Database()) { CreateTables(); }

void TOutbox::CreateTables()
{
    // Checked before any table is created, so a store on a server fails here, at construction.
    if (db_.Dialect() != TSqlDialect::SQLite)
        throw EOutbox("The gateway's outbox " + db_.Where() + ": only a local SQLite file can hold it.");
    // IF NOT EXISTS keeps the rows left from an earlier run; topic is the retained table's key, so
    // that table holds one row per topic.
    db_.Execute("CREATE TABLE IF NOT EXISTS gateway_readout ("
                " id INTEGER PRIMARY KEY AUTOINCREMENT, unit TEXT NOT NULL, taken_ms INTEGER NOT NULL,"
                " ok INTEGER NOT NULL, record BLOB NOT NULL);"
                "CREATE TABLE IF NOT EXISTS gateway_outbox ("
                " id INTEGER PRIMARY KEY AUTOINCREMENT, readout_id INTEGER NOT NULL REFERENCES gateway_readout(id),"
                " topic TEXT NOT NULL, payload BLOB NOT NULL, qos INTEGER NOT NULL, retain INTEGER NOT NULL);"
                "CREATE TABLE IF NOT EXISTS gateway_retained ("
                " topic TEXT PRIMARY KEY, payload BLOB NOT NULL, qos INTEGER NOT NULL)");
}

TOutbox::~TOutbox() = default;

std::int64_t TOutbox::Record(const TReadoutEntry& entry, const TMakeMessages& make)
{
    // Within the history's transaction this is a savepoint of it, so that
    // transaction stays the only one.
    TSqlTransaction transaction(db_);
    const auto insert =
        db_.Prepare("INSERT INTO gateway_readout(unit, taken_ms, ok, record) VALUES(?,?,?,?) RETURNING id");
    insert->BindBlob(1, entry.Unit).Bind(2, entry.TakenMs).Bind(3, entry.Ok).BindBlob(4, entry.Record);
    insert->Step();
    const std::int64_t id = insert->Int(0);
    insert->Run();
    // make works on a copy; the row is rewritten only when make changed the text, such as a record
    // that embeds the new id.
    std::string record = entry.Record;
    const std::vector<TOutMessage> messages = make(id, record);
    if (record != entry.Record)
        db_.Prepare("UPDATE gateway_readout SET record = ? WHERE id = ?")->BindBlob(1, record).Bind(2, id).Run();
    const auto out =
        db_.Prepare("INSERT INTO gateway_outbox(readout_id, topic, payload, qos, retain) VALUES(?,?,?,?,?)");
    for (const TOutMessage& m : messages)
        out->Bind(1, id).BindBlob(2, m.Topic).BindBlob(3, m.Payload).Bind(4, m.Qos).Bind(5, m.Retain).Run();
    transaction.Commit();
    return id;
}

// AUTOINCREMENT ids are never reused, so a caller pages by passing the last id it got: afterId 0
// and limit 100, then the hundredth message's id.
std::vector<TOutMessage> TOutbox::Pending(std::int64_t afterId, int limit) const
{
    const auto s =
        db_.Prepare("SELECT id, topic, payload, qos, retain FROM gateway_outbox WHERE id > ? ORDER BY id LIMIT ?");
    s->Bind(1, afterId).Bind(2, limit);
    std::vector<TOutMessage> messages;
    while (s->Step())
        messages.push_back(MessageFrom(*s));
    return messages;
}

std::int64_t TOutbox::PendingCount() const
{
    const auto s = db_.Prepare("SELECT count(*) FROM gateway_outbox");
    s->Step();
    return s->Int(0);
}

void TOutbox::Delivered(std::int64_t id)
{
    TSqlTransaction transaction(db_);
    // Copies the message into its topic's retained row only when retain is 1, replacing that
    // topic's previous payload; a non-retained or unknown id inserts nothing. It must run before
    // the DELETE, which removes the row it copies from.
    db_.Prepare("INSERT INTO gateway_retained(topic, payload, qos)"
                " SELECT topic, payload, qos FROM gateway_outbox WHERE id = ? AND retain = 1"
                " ON CONFLICT (topic) DO UPDATE SET payload = excluded.payload, qos = excluded.qos")
        ->Bind(1, id)
        .Run();
    db_.Prepare("DELETE FROM gateway_outbox WHERE id = ?")->Bind(1, id).Run();
    transaction.Commit();
}

std::vector<TOutMessage> TOutbox::RetainedToRepeat() const
{
    // The constants give Id 0 and Retain true. A topic with a queued message is skipped, because
    // that newer message will be published anyway.
    const auto s = db_.Prepare("SELECT 0, topic, payload, qos, 1 FROM gateway_retained r"
                               " WHERE NOT EXISTS (SELECT 1 FROM gateway_outbox o WHERE o.topic = r.topic)"
                               " ORDER BY topic");
    std::vector<TOutMessage> messages;
    while (s->Step())
        messages.push_back(MessageFrom(*s));
    return messages;
}
