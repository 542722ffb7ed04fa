/*
 * Runs the history's SQL on a PostgreSQL server through libpq in non-blocking mode. TPgDatabase
 * connects with keepalive and timeout defaults that the connection string can override. It sends
 * each round trip through Send and then Receive, which polls the socket and an interrupt pipe
 * until a deadline. Fail turns every error into EHistory, naming the server and masking the
 * password. TPgStatement rewrites ? placeholders as $n, keeps parameters as text or binary bytea,
 * asks for binary answers and decodes big-endian columns. A sent statement's answer must be
 * received, by Step or by its destructor, before the connection carries another.
 */
#include "history/PgDatabase.h"

#include <libpq-fe.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// PostgreSQL's types, as a binary parameter or answer names them.
constexpr Oid BoolOid = 16, ByteaOid = 17, Int8Oid = 20, Int2Oid = 21, Int4Oid = 23, Float4Oid = 700, Float8Oid = 701;

struct TConninfo {
    std::string Host, Port, Db, Password;
};

// An unparsable string gives an empty TConninfo. Options without a value are skipped; host always
// wins, and hostaddr only fills a Host still empty.
TConninfo ParseConninfo(const std::string& conninfo)
{
    TConninfo info;
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        PQfreemem(error);
        return info;
    }
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const std::string key = o->keyword;
        if (key == "host" || (key == "hostaddr" && info.Host.empty()))
            info.Host = o->val;
        else if (key == "port")
            info.Port = o->val;
        else if (key == "dbname")
            info.Db = o->val;
        else if (key == "password")
            info.Password = o->val;
    }
    PQconninfoFree(options);
    return info;
}

std::string NameOf(const std::string& host, const std::string& port, const std::string& db)
{
    const char* envHost = std::getenv("PGHOST");
    const char* envPort = std::getenv("PGPORT");
    // Each part comes from the string, else PGHOST or PGPORT, else localhost and 5432.
    std::string h = !host.empty() ? host : envHost ? envHost : "localhost";
    const std::string p = !port.empty() ? port : envPort ? envPort : "5432";
    // An IPv6 address is bracketed so the port stays readable, e.g. ::1 becomes [::1]:5432/db; a
    // socket directory starting with '/' is left as it is.
    if (h.find(':') != std::string::npos && h.front() != '/')
        h = "[" + h + "]";
    return h + ":" + p + "/" + db;
}

// A server's reason without the statement it quotes ("LINE 1: ..." and the
// caret under it): the program's SQL is not the operator's concern.
std::string Trimmed(std::string text)
{
    std::string kept;
    std::size_t begin = 0;
    bool quoted = false;
    // Each line is taken with its newline. A line starting "LINE " is dropped, and so is a
    // following line of only spaces and carets: "ERROR: x\nLINE 1: SELECT\n   ^\n" keeps "ERROR:
    // x".
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + begin, end - begin);
        const bool caret = quoted && line.find_first_not_of(" ^\n") == std::string_view::npos;
        quoted = line.starts_with("LINE ");
        if (!quoted && !caret)
            kept += line;
        begin = end;
    }
    while (!kept.empty() && (kept.back() == '\n' || kept.back() == ' '))
        kept.pop_back();
    return kept;
}

// Keeps a password out of a message, wherever a server or libpq put it.
std::string WithoutPassword(std::string text, const std::string& password)
{
    // With no password there is nothing to hide, and searching for an empty string would match
    // everywhere.
    if (password.empty())
        return text;
    for (std::size_t at = text.find(password); at != std::string::npos; at = text.find(password, at))
        text.replace(at, password.size(), "***");
    return text;
}

class TPgStatement final : public TSqlStatement {
public:
    TPgStatement(TPgDatabase& db, pg_conn* conn, const std::string& sql)
        : db_(db), conn_(conn), sql_(NumberedParameters(sql))
    {}
    TPgStatement(const TPgStatement&) = delete;
    TPgStatement& operator=(const TPgStatement&) = delete;
    ~TPgStatement() override
    {
        // A statement started and never stepped: its answer must leave the
        // connection before another statement can use it.
        if (started_) {
            try {
                PQclear(db_.Receive());
            } catch (const EHistory&) {
                // The connection failed; the next statement says so.
            }
        }
        PQclear(result_);
    }

    TSqlStatement& Bind(int i, std::int64_t v) override { return Set(i, std::to_string(v), false); }
    TSqlStatement& Bind(int i, double v) override
    {
        // NaN is bound as SQL NULL.
        if (std::isnan(v))
            return SetNull(i);
        // The shortest text that reads back as the same double, never the
        // process locale's.
        char text[32];
        const auto end = std::to_chars(text, text + sizeof(text), v).ptr;
        return Set(i, std::string(text, end), false);
    }
    TSqlStatement& Bind(int i, const std::string& v) override { return Set(i, v, false); }
    // Blobs go as binary bytea parameters; every other value goes as text that the server
    // converts.
    TSqlStatement& BindBlob(int i, std::string_view bytes) override { return Set(i, std::string(bytes), true); }

    void Start() override
    {
        // Start only sends; the answer is taken by the first Step, in Execute. A second Start, or
        // one while an answer is held, does nothing.
        if (result_ || started_)
            return;
        Send();
        started_ = true;
    }
    bool Step() override
    {
        // The first Step runs the statement; row_ starts at -1, so the increment reaches row 0.
        if (!result_)
            Execute();
        if (++row_ < PQntuples(result_))
            return true;
        // Ready to be bound and run again.
        PQclear(result_);
        // Clearing the answer lets the next Step send again with whatever is bound then.
        result_ = nullptr;
        return false;
    }
    std::int64_t Changes() const override { return changes_; }

    // Answers come in binary: numbers as the server keeps them, bytes as
    // they are (half the size of their text form, and nothing to decode).
    std::int64_t Int(int col) const override
    {
        const unsigned char* v = Raw(col);
        // Integers are read at their declared width and sign-extended by the cast; a bool gives 0
        // or 1, and a float8 is truncated toward zero.
        switch (PQftype(result_, col)) {
        case Int8Oid: return static_cast<std::int64_t>(BigEndian(v, 8));
        case Int4Oid: return static_cast<std::int32_t>(BigEndian(v, 4));
        case Int2Oid: return static_cast<std::int16_t>(BigEndian(v, 2));
        case BoolOid: return v[0] != 0;
        case Float8Oid: return static_cast<std::int64_t>(Real(col));
        }
        // Fail always throws, so an unsupported column type never returns a value.
        db_.Fail("column " + std::to_string(col) + " holds no number");
    }
    double Real(int col) const override
    {
        // NULL reads as NaN here, while Int reads it as zero through Raw.
        if (PQgetisnull(result_, row_, col))
            return std::numeric_limits<double>::quiet_NaN();
        if (PQftype(result_, col) == Float8Oid)
            return std::bit_cast<double>(BigEndian(Raw(col), 8));
        if (PQftype(result_, col) == Float4Oid)
            return std::bit_cast<float>(static_cast<std::uint32_t>(BigEndian(Raw(col), 4)));
        return static_cast<double>(Int(col));
    }
    std::string Text(int col) const override
    {
        switch (PQftype(result_, col)) {
        case Int8Oid:
        case Int4Oid:
        case Int2Oid: return std::to_string(Int(col));
        }
        // Answers are binary, so any other type, text included, comes back as its raw bytes.
        return Blob(col);
    }
    std::string Blob(int col) const override
    {
        return std::string(PQgetvalue(result_, row_, col), static_cast<std::size_t>(PQgetlength(result_, row_, col)));
    }

private:
    struct TParam {
        std::string Value;
        bool Binary = false;
        bool Null = false;
    };

    TSqlStatement& SetNull(int i)
    {
        // The empty value is never sent: Send passes a null pointer for a Null parameter.
        Set(i, std::string(), false);
        params_[static_cast<std::size_t>(i - 1)].Null = true;
        return *this;
    }

    TSqlStatement& Set(int i, std::string value, bool binary)
    {
        // Parameters are 1-based. Binding a higher index first grows the list; a gap left unbound
        // goes as an empty text parameter.
        if (i < 1)
            db_.Fail("no parameter " + std::to_string(i));
        if (params_.size() < static_cast<std::size_t>(i))
            params_.resize(static_cast<std::size_t>(i));
        params_[static_cast<std::size_t>(i - 1)] = {std::move(value), binary};
        return *this;
    }

    void Send()
    {
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        std::vector<Oid> types;
        for (const auto& p : params_) {
            // Text parameters are sent with type 0 so the server infers it; binary ones are
            // declared bytea with format 1. The final 1 asks for every result column in binary.
            values.push_back(p.Null ? nullptr : p.Value.data());
            lengths.push_back(static_cast<int>(p.Value.size()));
            formats.push_back(p.Binary ? 1 : 0);
            types.push_back(p.Binary ? ByteaOid : 0);
        }
        const int n = static_cast<int>(params_.size());
        db_.Send([&](pg_conn* conn) {
            return PQsendQueryParams(conn, sql_.c_str(), n, types.data(), values.data(), lengths.data(), formats.data(),
                                     1);
        });
    }

    void Execute()
    {
        if (!started_)
            Send();
        // started_ is cleared before waiting, so a Receive that throws leaves nothing for the
        // destructor to drain.
        started_ = false;
        result_ = db_.Receive();
        const ExecStatusType status = PQresultStatus(result_);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            // Receive can return no result at all; the connection's own message explains that
            // case.
            const std::string reason = result_ ? PQresultErrorMessage(result_) : PQerrorMessage(conn_);
            PQclear(result_);
            result_ = nullptr;
            db_.Fail(Trimmed(reason));
        }
        const char* tuples = PQcmdTuples(result_);
        // PQcmdTuples gives the affected row count as text, or an empty string for a command
        // without a count, which becomes 0.
        changes_ = tuples && *tuples ? std::strtoll(tuples, nullptr, 10) : 0;
        row_ = -1;
    }

    // A NULL reads as zero, as in SQLite.
    const unsigned char* Raw(int col) const
    {
        // Eight zero bytes cover the widest value decoded, so a NULL decodes as 0 at any width.
        static const unsigned char zero[8] = {};
        if (PQgetisnull(result_, row_, col))
            return zero;
        return reinterpret_cast<const unsigned char*>(PQgetvalue(result_, row_, col));
    }
    static std::uint64_t BigEndian(const unsigned char* v, int bytes)
    {
        std::uint64_t n = 0;
        // Network order: bytes 01 02 give 0x0102 = 258.
        for (int i = 0; i < bytes; ++i)
            n = n << 8 | v[i];
        return n;
    }

    TPgDatabase& db_;
    pg_conn* conn_;
    std::string sql_;
    std::vector<TParam> params_;
    PGresult* result_ = nullptr;
    bool started_ = false;  // sent; its answer not yet received
    int row_ = -1;
    std::int64_t changes_ = 0;
};

}  // namespace

std::string ServerNameOf(const std::string& conninfo)
{
    const TConninfo info = ParseConninfo(conninfo);
    const char* envDb = std::getenv("PGDATABASE");
    // The database name comes from the string, else PGDATABASE, else is left empty.
    return NameOf(info.Host, info.Port, !info.Db.empty() ? info.Db : envDb ? envDb : "");
}

std::string NumberedParameters(const std::string& sql)
{
    // Every ? outside single or double quotes becomes $1, $2, ... in order: "a = ? AND b = '?' AND
    // c = ?" becomes "a = $1 AND b = '?' AND c = $2". A doubled quote closes and reopens, so
    // quoting still tracks.
    std::string out;
    out.reserve(sql.size() + 16);
    int n = 0;
    char quote = 0;
    for (const char c : sql) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            out += "$" + std::to_string(++n);
            continue;
        }
        out += c;
    }
    return out;
}

TPgDatabase::TPgDatabase(const std::string& conninfo, int connectTimeoutSeconds, int answerTimeoutSeconds)
    : where_(ServerNameOf(conninfo)), password_(ParseConninfo(conninfo).Password)
{
    // Defaults first: what the connection string says wins. A connection
    // that stops answering (a network cut) is found by keepalives within
    // seconds, and unacknowledged data gives up after tcp_user_timeout.
    const std::string timeout = std::to_string(connectTimeoutSeconds);
    std::vector<const char*> keys = {
        "keepalives",       "keepalives_idle", "keepalives_interval", "keepalives_count", "tcp_user_timeout",
        "application_name", "dbname"};
    // conninfo goes in as the dbname value, and the expand_dbname argument of 1 expands it after
    // the defaults, so its keywords override them.
    std::vector<const char*> values = {"1", "5", "2", "3", "15000", "quadrelix", conninfo.c_str()};
    // connect_timeout is added only when PGCONNECT_TIMEOUT is unset, so the environment variable
    // still applies. It goes to the front so the expanded string still comes after it; timeout
    // must outlive the call, which it does.
    if (!std::getenv("PGCONNECT_TIMEOUT")) {
        keys.insert(keys.begin(), "connect_timeout");
        values.insert(values.begin(), timeout.c_str());
    }
    // libpq reads both arrays up to a null entry.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!conn_)
        throw EHistory("The server " + where_ + " cannot be reached: out of memory");
    if (PQstatus(conn_) != CONNECTION_OK) {
        const std::string reason = Trimmed(PQerrorMessage(conn_));
        // No destructor runs for an object whose constructor throws.
        PQfinish(conn_);
        throw EHistory(WithoutPassword("The server " + where_ + " cannot be reached: " + reason, password_));
    }
    // A password libpq found elsewhere than the string is masked in messages as well.
    if (const char* pass = PQpass(conn_); pass && password_.empty())
        password_ = pass;
    // The name is rebuilt from what the connection actually uses, so later messages name the real
    // host, port and database.
    where_ = NameOf(PQhost(conn_) ? PQhost(conn_) : "", PQport(conn_) ? PQport(conn_) : "", PQdb(conn_));
    // Notices (a table that exists already) are not the operator's concern.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // Never blocked on a send either: a full socket buffer waits in Exchange.
    PQsetnonblocking(conn_, 1);
    // Interrupt writes to this pipe to wake Receive's poll; non-blocking, so a full pipe makes the
    // write fail instead of blocking.
    if (::pipe2(interrupt_, O_CLOEXEC | O_NONBLOCK) != 0) {
        PQfinish(conn_);
        throw EHistory("The server " + where_ + " cannot be used: no pipe for its waits");
    }
    try {
        // SetTimeouts already talks to the server. If it throws, the destructor will not run, so
        // the connection and pipe are released here.
        SetTimeouts(connectTimeoutSeconds, answerTimeoutSeconds);
    } catch (...) {
        PQfinish(conn_);
        ::close(interrupt_[0]);
        ::close(interrupt_[1]);
        throw;
    }
}

void TPgDatabase::SetTimeouts(int connectTimeoutSeconds, int answerTimeoutSeconds)
{
    int connectTimeout = connectTimeoutSeconds;
    // The connection's effective connect_timeout, from the string or PGCONNECT_TIMEOUT, replaces
    // the argument when positive; it is at least 1 s.
    if (PQconninfoOption* options = PQconninfo(conn_)) {
        for (PQconninfoOption* o = options; o->keyword; ++o)
            if (std::string(o->keyword) == "connect_timeout" && o->val && std::atoi(o->val) > 0)
                connectTimeout = std::atoi(o->val);
        PQconninfoFree(options);
    }
    connectTimeout = std::max(connectTimeout, 1);
    const int cap = answerTimeoutSeconds > 0 ? answerTimeoutSeconds * 1000 : 0;
    // Until the server's settings are known, this first query waits the connect timeout, capped by
    // answerTimeoutSeconds when positive: connect 10 with answer 0 gives 10000 ms.
    answerTimeoutMs_ = cap ? std::min(cap, connectTimeout * 1000) : connectTimeout * 1000;
    // A statement the server works on too long is ended there, and the wait
    // for its answer ends a little later. A session whose program vanished
    // inside a transaction (its network cut) is ended by the server, so that
    // its locks do not hold up the read-outs sent again on a new connection.
    // One round trip: a connection is made for each short-lived command.
    const auto q = Prepare("WITH t AS (SELECT CASE s.setting WHEN '0' THEN ? ELSE s.setting END AS statement,"
                           " i.setting AS idle FROM pg_settings s, pg_settings i"
                           " WHERE s.name = 'statement_timeout' AND i.name = 'idle_in_transaction_session_timeout')"
                           " SELECT set_config('statement_timeout', statement, false),"
                           " set_config('idle_in_transaction_session_timeout',"
                           " CASE idle WHEN '0' THEN statement ELSE idle END, false), statement::bigint FROM t");
    // Bound as text, since the setting column it stands beside is text.
    q->Bind(1, std::to_string(DefaultStatementTimeoutMs));
    std::int64_t statementMs = DefaultStatementTimeoutMs;
    if (q->Step())
        statementMs = q->Int(2);
    q->Run();
    // The wait for an answer is the statement timeout plus the connect timeout: 30000 ms and 10 s
    // give 40000 ms, capped when answerTimeoutSeconds is positive.
    const std::int64_t answer = statementMs + connectTimeout * 1000;
    answerTimeoutMs_ = static_cast<int>(cap ? std::min<std::int64_t>(cap, answer) : answer);
}

pg_result* TPgDatabase::Exchange(const std::function<int(pg_conn*)>& send)
{
    Send(send);
    return Receive();
}

void TPgDatabase::Send(const std::function<int(pg_conn*)>& send)
{
    // Once a wait has been given up, every later statement fails at once instead of using a
    // connection in an unknown state.
    if (givenUp_)
        Fail("it did not answer before; the connection was given up");
    if (!send(conn_))
        Fail(Trimmed(PQerrorMessage(conn_)));
}

pg_result* TPgDatabase::Receive()
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole exchange; each pass of the loop polls only for the time left.
    const auto deadline = Clock::now() + std::chrono::milliseconds(answerTimeoutMs_);
    PGresult* kept = nullptr;
    const auto fail = [&](const std::string& why) {
        PQclear(kept);
        Fail(why);
    };
    while (true) {
        // In non-blocking mode PQflush returns 0 when everything is sent, 1 when data remains
        // (then POLLOUT is awaited too) and -1 on error; input is read only once the output is all
        // out.
        const int flushed = PQflush(conn_);
        if (flushed < 0)
            fail(Trimmed(PQerrorMessage(conn_)));
        if (flushed == 0) {
            if (!PQconsumeInput(conn_))
                fail(Trimmed(PQerrorMessage(conn_)));
            // Results are drained until PQgetResult returns null, which ends the command. The
            // first failed result is kept and later ones are dropped; otherwise the newest is
            // kept.
            while (!PQisBusy(conn_)) {
                PGresult* r = PQgetResult(conn_);
                if (!r)
                    return kept;
                // PQresultStatus of a null result reports a fatal error, so the kept check comes
                // first.
                const ExecStatusType status = PQresultStatus(kept);
                if (kept && status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
                    PQclear(r);
                } else {
                    PQclear(kept);
                    kept = r;
                }
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fds[] = {{PQsocket(conn_), static_cast<short>(POLLIN | (flushed == 1 ? POLLOUT : 0)), 0},
                        {interrupt_[0], POLLIN, 0}};
        // No time left skips poll and counts as a timeout. A poll error, such as a signal, returns
        // -1 and just goes round again.
        const int ready = left <= 0 ? 0 : ::poll(fds, 2, static_cast<int>(left));
        // The interrupt is checked first, and its byte is left in the pipe. givenUp_ then makes
        // Send refuse further statements.
        if (fds[1].revents & POLLIN) {
            givenUp_ = true;
            fail("the wait for its answer was ended, as the program closes; the connection was given up");
        }
        if (ready == 0) {
            givenUp_ = true;
            char seconds[16];
            // %g prints the timeout compactly: 40000 ms becomes "40".
            std::snprintf(seconds, sizeof(seconds), "%g", answerTimeoutMs_ / 1000.0);
            fail(std::string("no answer within ") + seconds +
                 " s (the network or the server is down); the connection was given up");
        }
    }
}

TPgDatabase::~TPgDatabase()
{
    PQfinish(conn_);
    ::close(interrupt_[0]);
    ::close(interrupt_[1]);
}

void TPgDatabase::Interrupt()
{
    // One byte wakes a Receive that is waiting, or ends the next one at its first poll.
    const char byte = 1;
    // Full already: an interrupt is pending anyway.
    [[maybe_unused]] const auto written = ::write(interrupt_[1], &byte, 1);
}

void TPgDatabase::Fail(const std::string& what) const
{
    std::string reason = what;
    // The lost-connection prefix is left out when the program gave up on its own, since its
    // message already says so.
    if (PQstatus(conn_) == CONNECTION_BAD && !givenUp_)
        reason = "the connection was lost: " + reason;
    throw EHistory(WithoutPassword("The server " + where_ + ": " + reason, password_));
}

std::unique_ptr<TSqlStatement> TPgDatabase::Prepare(const std::string& sql)
{
    // Each statement holds a reference to this database and its connection, so it must not outlive
    // them.
    return std::make_unique<TPgStatement>(*this, conn_, sql);
}

void TPgDatabase::Execute(const std::string& sql)
{
    // The simple query protocol, without parameters, so sql may hold several statements. A null
    // result also counts as a failure, since its status is a fatal error.
    PGresult* result = Exchange([&](pg_conn* conn) { return PQsendQuery(conn, sql.c_str()); });
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const std::string reason = Trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
        PQclear(result);
        Fail(reason);
    }
    PQclear(result);
}

void TPgDatabase::BeginTransaction() { Execute("BEGIN"); }
