#pragma once
// The plant's PostgreSQL server as a TSqlDatabase, through libpq. The
// connection is named by libpq's URI or key=value string (the setting
// `database`); libpq's password file and service file are honoured. Messages
// name the server as host:port/dbname only, never with its password.

#include <functional>
#include <string>

#include "history/SqlStatement.h"

struct pg_conn;
struct pg_result;

class TPgDatabase final : public TSqlDatabase {
public:
    // Connects, waiting at most `connectTimeoutSeconds` unless the connection
    // string (or PGCONNECT_TIMEOUT) says otherwise; a connection that stops
    // answering is given up after keepalives and a timeout instead of
    // hanging. An answer is awaited for the session's statement_timeout
    // (DefaultStatementTimeoutMs unless the connection string's options set
    // one) and the connect timeout more, at most `answerTimeoutSeconds` when
    // that is given. Throws EHistory.
    explicit TPgDatabase(const std::string& conninfo, int connectTimeoutSeconds = 5, int answerTimeoutSeconds = 0);
    ~TPgDatabase() override;

    std::unique_ptr<TSqlStatement> Prepare(const std::string& sql) override;
    void Execute(const std::string& sql) override;
    TSqlDialect Dialect() const override { return TSqlDialect::PostgreSQL; }
    const std::string& Where() const override { return where_; }

    // A failure as the operator reads it: the server, the reason, no password.
    [[noreturn]] void Fail(const std::string& what) const;

    // Sends what `send` queues on the connection and waits for the whole
    // answer, never past the answer timeout: the last result, or the first
    // error's. The caller clears it. After a timeout the connection is given
    // up and every later statement fails at once.
    pg_result* Exchange(const std::function<int(pg_conn*)>& send);
    // Exchange in two halves: what is sent, and (later) its answer.
    void Send(const std::function<int(pg_conn*)>& send);
    pg_result* Receive();

    static constexpr int DefaultStatementTimeoutMs = 30'000;

    // From another thread: the wait for an answer ends at once (or the next
    // one does, when none is awaited now) and the connection is given up. A
    // program that closes does not wait for a server that stopped answering.
    void Interrupt();

private:
    void BeginTransaction() override;
    void SetTimeouts(int connectTimeoutSeconds, int answerTimeoutSeconds);
    std::string where_;
    std::string password_;  // only to keep it out of every message
    pg_conn* conn_ = nullptr;
    int answerTimeoutMs_ = 5000;
    bool givenUp_ = false;
    int interrupt_[2] = {-1, -1};  // a pipe: Interrupt writes, a wait sees it
};

// host:port/dbname of a connection string, for messages before (or without)
// a connection; never the password.
std::string ServerNameOf(const std::string& conninfo);

// A statement with "?" parameters as PostgreSQL takes it: $1, $2, ... in the
// order they appear; a "?" inside a quoted literal or name stays.
std::string NumberedParameters(const std::string& sql);
