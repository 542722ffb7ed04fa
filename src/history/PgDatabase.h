#pragma once
// The plant's PostgreSQL server as a TSqlDatabase, through libpq. The
// connection is named by libpq's URI or key=value string (the setting
// `database`); libpq's password file and service file are honoured. Messages
// name the server as host:port/dbname only, never with its password.

#include <string>

#include "history/SqlStatement.h"

struct pg_conn;

class TPgDatabase final : public TSqlDatabase {
public:
    // Connects, waiting at most `connectTimeoutSeconds` unless the connection
    // string says otherwise; a connection that stops answering is given up
    // after keepalives and a timeout instead of hanging. Throws EHistory.
    explicit TPgDatabase(const std::string& conninfo, int connectTimeoutSeconds = 5);
    ~TPgDatabase() override;

    std::unique_ptr<TSqlStatement> Prepare(const std::string& sql) override;
    void Execute(const std::string& sql) override;
    TSqlDialect Dialect() const override { return TSqlDialect::PostgreSQL; }
    const std::string& Where() const override { return where_; }

    // A failure as the operator reads it: the server, the reason, no password.
    [[noreturn]] void Fail(const std::string& what) const;

private:
    void BeginTransaction() override;
    std::string where_;
    std::string password_;  // only to keep it out of every message
    pg_conn* conn_ = nullptr;
};

// host:port/dbname of a connection string, for messages before (or without)
// a connection; never the password.
std::string ServerNameOf(const std::string& conninfo);

// A statement with "?" parameters as PostgreSQL takes it: $1, $2, ... in the
// order they appear; a "?" inside a quoted literal or name stays.
std::string NumberedParameters(const std::string& sql);
