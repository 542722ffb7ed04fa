#pragma once
// One database connection as the history and the tables kept beside it (the
// gateway's outbox) use it, whatever the server: statements with parameters
// only ("?", numbered from 1 in the order they appear), and transactions that
// nest. Every failure throws EHistory with the database and the reason, so no
// caller checks a result code. No backend's header here.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// The history cannot be opened, read or written; the message says which
// database and why, for the operator.
class EHistory : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One prepared statement; finalized when it goes.
class TSqlStatement {
public:
    virtual ~TSqlStatement() = default;
    TSqlStatement() = default;
    TSqlStatement(const TSqlStatement&) = delete;
    TSqlStatement& operator=(const TSqlStatement&) = delete;

    virtual TSqlStatement& Bind(int i, std::int64_t v) = 0;
    // A NaN is kept as NULL (SQLite knows no NaN), and Real reads a NULL
    // back as NaN.
    virtual TSqlStatement& Bind(int i, double v) = 0;
    // Text: UTF-8 or whatever the caller keeps; compared as text.
    virtual TSqlStatement& Bind(int i, const std::string& v) = 0;
    // Bytes, kept exactly (an empty blob stays an empty blob, never NULL).
    virtual TSqlStatement& BindBlob(int i, std::string_view bytes) = 0;
    TSqlStatement& Bind(int i, int v) { return Bind(i, static_cast<std::int64_t>(v)); }
    TSqlStatement& Bind(int i, bool v) { return Bind(i, static_cast<std::int64_t>(v ? 1 : 0)); }
    TSqlStatement& Bind(int i, const char* v) { return Bind(i, std::string(v)); }

    // Starts the statement with its parameters, so that a server far away
    // works on it while the caller reads another statement's rows; Step then
    // waits for its answer. No other statement may start or step on the
    // connection until then. Nothing to do where the database is a file.
    virtual void Start() {}
    // True: a row is there to read; false: the statement is done.
    virtual bool Step() = 0;
    // Runs a statement that answers no rows (or whose rows do not matter).
    void Run()
    {
        while (Step()) {}
    }
    // How many rows the last INSERT, UPDATE or DELETE changed.
    virtual std::int64_t Changes() const = 0;

    virtual std::int64_t Int(int col) const = 0;
    virtual double Real(int col) const = 0;
    virtual std::string Text(int col) const = 0;
    virtual std::string Blob(int col) const = 0;
};

// The SQL a backend understands where the standard leaves it open (the types
// of a table's columns, making a table).
enum class TSqlDialect { SQLite, PostgreSQL };

class TSqlDatabase {
public:
    virtual ~TSqlDatabase() = default;
    TSqlDatabase() = default;
    TSqlDatabase(const TSqlDatabase&) = delete;
    TSqlDatabase& operator=(const TSqlDatabase&) = delete;

    virtual std::unique_ptr<TSqlStatement> Prepare(const std::string& sql) = 0;
    // Statements without parameters (a schema, a setting); several at once.
    virtual void Execute(const std::string& sql) = 0;
    virtual TSqlDialect Dialect() const = 0;
    // The file or the server, as messages name it (never a password).
    virtual const std::string& Where() const = 0;
    bool InTransaction() const { return depth_ > 0; }

private:
    friend class TSqlTransaction;
    // Takes the write lock at once where the backend can, so that a busy
    // database waits here rather than failing half-way.
    virtual void BeginTransaction() = 0;
    int depth_ = 0;
};

// A transaction, or a savepoint inside the transaction that is open: what is
// not committed rolls back when it goes (an exception passing), and the
// transaction it is part of goes on.
class TSqlTransaction {
public:
    explicit TSqlTransaction(TSqlDatabase& db);
    ~TSqlTransaction();
    TSqlTransaction(const TSqlTransaction&) = delete;
    TSqlTransaction& operator=(const TSqlTransaction&) = delete;
    void Commit();

private:
    std::string Savepoint() const;
    TSqlDatabase& db_;
    int level_;  // 1: the transaction itself; deeper: a savepoint
    bool open_ = true;
};
