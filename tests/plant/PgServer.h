#pragma once
// A real PostgreSQL server for the tests, from Debian's package: made with
// initdb in a temporary folder, on a free loopback port, with password
// authentication over TCP (the password in a password file the tests point
// PGPASSFILE at). The server refuses to run as root: where the tests run as
// root, it runs as the user nobody.

#include <string>

class TPgServer {
public:
    static constexpr const char* Password = "s3cret-Pw-7f1e";
    // Nothing running and why, when the server cannot be made here.
    // fsync off for the tests (their server need not survive a power
    // failure); on for a benchmark.
    explicit TPgServer(bool fsyncOff = true);
    ~TPgServer();
    TPgServer(const TPgServer&) = delete;
    TPgServer& operator=(const TPgServer&) = delete;

    bool Ok() const { return why_.empty(); }
    const std::string& Why() const { return why_; }

    // With `fileSizeLimit` bytes, no file of the server grows past it: its
    // writes fail as on a full disk ("File too large"). At least a WAL
    // segment (16 MB), or the server cannot write its log of changes.
    void Start(long long fileSizeLimit = 0);
    // "fast": sessions are ended and the server stops cleanly; "immediate":
    // as a crash.
    void Stop(const char* mode = "fast");

    // TLS with a certificate for 127.0.0.1 from a certificate authority made
    // here (ca.pem in Dir()); wrong-ca.pem is another authority's. Restarts.
    void EnableTls();

    int Port() const { return port_; }
    const std::string& Dir() const { return dir_; }
    // A libpq URI of a new database on the server (created here), without
    // the password: libpq reads it from the password file.
    std::string NewDatabase(const std::string& name);
    std::string Uri(const std::string& db) const;
    // Runs SQL on `db` through psql as the administrator; its output.
    std::string Psql(const std::string& db, const std::string& sql) const;
    std::string PsqlFile(const std::string& db, const std::string& path) const;

private:
    std::string AsServerUser(const std::string& command) const;
    std::string dir_, bin_, why_;
    int port_ = 0;
    bool running_ = false;
    bool fsyncOff_ = true;
};
