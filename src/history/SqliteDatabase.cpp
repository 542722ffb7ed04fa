#include "history/SqliteDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include "common/WholeFile.h"

namespace {

// A writer waits this long for another one before it gives up: an import of
// thousands of files holds the lock for well under a second per batch, and
// the gateway, the desktop and quadrelix-readout may write at the same time.
constexpr int BusyTimeoutMs = 15000;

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

// Why the file could not be opened: the folder's trouble in words where the
// system says it, else SQLite's text with the system's reason.
std::string OpenFailure(sqlite3* db, const std::string& path)
{
    const int error = sqlite3_system_errno(db);
    if (error == ENOENT || error == ENOTDIR) {
        const std::size_t slash = path.rfind('/');
        return FolderReason(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash), error);
    }
    std::string reason = sqlite3_errmsg(db);
    if (error != 0)
        reason += std::string(" (") + std::strerror(error) + ")";
    return reason;
}

[[noreturn]] void Fail(sqlite3* db, const std::string& path)
{
    const int code = sqlite3_errcode(db);
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
        throw EHistory("The file " + path + " is not a history database; it is left unchanged.");
    throw EHistory("The history " + path + ": " + sqlite3_errmsg(db));
}

class TSqliteStatement final : public TSqlStatement {
public:
    TSqliteStatement(sqlite3* db, const std::string& path, const std::string& sql) : db_(db), path_(path)
    {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
            Fail(db_, path_);
    }
    ~TSqliteStatement() override { sqlite3_finalize(stmt_); }

    TSqlStatement& Bind(int i, std::int64_t v) override { return Check(sqlite3_bind_int64(stmt_, i, v)); }
    TSqlStatement& Bind(int i, double v) override { return Check(sqlite3_bind_double(stmt_, i, v)); }
    TSqlStatement& Bind(int i, const std::string& v) override
    {
        return Check(sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
    TSqlStatement& BindBlob(int i, std::string_view bytes) override
    {
        // An empty blob must not turn into NULL.
        static const char empty = 0;
        return Check(
            sqlite3_bind_blob64(stmt_, i, bytes.empty() ? &empty : bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    }
    bool Step() override
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE) {
            // Ready to be bound and run again.
            sqlite3_reset(stmt_);
            return false;
        }
        Fail(db_, path_);
    }
    std::int64_t Changes() const override { return sqlite3_changes64(db_); }

    std::int64_t Int(int col) const override { return sqlite3_column_int64(stmt_, col); }
    double Real(int col) const override
    {
        if (sqlite3_column_type(stmt_, col) == SQLITE_NULL)
            return std::numeric_limits<double>::quiet_NaN();
        return sqlite3_column_double(stmt_, col);
    }
    std::string Text(int col) const override
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }
    std::string Blob(int col) const override
    {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }

private:
    TSqlStatement& Check(int rc)
    {
        if (rc != SQLITE_OK)
            Fail(db_, path_);
        return *this;
    }

    sqlite3* db_;
    const std::string& path_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

TSqliteDatabase::TSqliteDatabase(const std::string& path) : path_(path)
{
    MakeParents(path);
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string reason = db_ ? OpenFailure(db_, path) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw EHistory("Cannot open the history " + path + ": " + reason);
    }
    sqlite3_busy_timeout(db_, BusyTimeoutMs);
}

TSqliteDatabase::~TSqliteDatabase() { sqlite3_close(db_); }

void TSqliteDatabase::UseWriteAheadLog()
{
    // Changing the journal mode needs the file to itself, and SQLite answers
    // "busy" at once instead of calling the busy handler while another program
    // reads it (two programs that start together): try again until the busy
    // timeout is spent.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(BusyTimeoutMs);
    int rc;
    while (true) {
        rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (rc != SQLITE_OK)
        throw EHistory("The history " + path_ + " cannot be switched to write-ahead logging: " + sqlite3_errmsg(db_));
    // In WAL mode NORMAL keeps every committed transaction when a program is
    // killed; only a power failure may lose the last ones.
    Execute("PRAGMA synchronous=NORMAL");
}

void TSqliteDatabase::CheckForeignKeys(bool on) { Execute(on ? "PRAGMA foreign_keys=ON" : "PRAGMA foreign_keys=OFF"); }

std::unique_ptr<TSqlStatement> TSqliteDatabase::Prepare(const std::string& sql)
{
    return std::make_unique<TSqliteStatement>(db_, path_, sql);
}

void TSqliteDatabase::Execute(const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const int code = sqlite3_errcode(db_);
        const std::string reason = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
            throw EHistory("The file " + path_ + " is not a history database; it is left unchanged.");
        throw EHistory("The history " + path_ + ": " + reason);
    }
}

void TSqliteDatabase::BeginTransaction() { Execute("BEGIN IMMEDIATE"); }
