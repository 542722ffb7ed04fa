#pragma once
// A local SQLite file as a TSqlDatabase: the history's, and the gateway's
// outbox when it has a file of its own. Several programs may write at once
// (write-ahead logging, one busy timeout), and a program killed mid-write
// loses nothing already committed.

#include <string>

#include "history/SqlStatement.h"

struct sqlite3;

class TSqliteDatabase final : public TSqlDatabase {
public:
    // Opens the file, creating it and its folders when missing; nothing is
    // written yet. Throws EHistory.
    explicit TSqliteDatabase(const std::string& path);
    ~TSqliteDatabase() override;

    // Write-ahead logging, and every committed transaction kept when a program
    // is killed. Writes the file: a caller that must leave a file alone (one of
    // a newer program) checks it first.
    void UseWriteAheadLog();
    // Foreign keys are checked (on) or not (off, while a migration rebuilds a
    // table); outside a transaction only.
    void CheckForeignKeys(bool on);

    std::unique_ptr<TSqlStatement> Prepare(const std::string& sql) override;
    void Execute(const std::string& sql) override;
    TSqlDialect Dialect() const override { return TSqlDialect::SQLite; }
    const std::string& Where() const override { return path_; }

private:
    void BeginTransaction() override;
    std::string path_;
    sqlite3* db_ = nullptr;
};
