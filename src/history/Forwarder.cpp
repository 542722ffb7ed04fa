/*
 * Moves read-outs kept in the PC's SQLite history to the plant's PostgreSQL server, and finds
 * which database the settings name. DatabaseSetting layers the system config file, then the
 * user's, then the command-line option, each later one overriding. ForwardOnce sends what waits in
 * one pass with a deadline and prints to stderr what is left. TBackgroundForwarder does the same
 * on its own thread, reopening the local file each pass and keeping one server connection until an
 * error drops it. ForwardWaiting marks read-outs forwarded only after the server has committed
 * them; CopyAll copies every stored read-out and marks none.
 */
#include "history/Forwarder.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "common/OptionReader.h"
#include "history/PgDatabase.h"
#include "history/PgHistoryStore.h"
#include "history/SqliteHistoryStore.h"

namespace {

// A missing or unreadable file leaves `database` as it was, so the next file or the option can
// still set it.
void ReadConfigFile(const std::string& path, std::string& database)
{
    std::ifstream in(path);
    if (!in)
        return;
    std::ostringstream text;
    text << in.rdbuf();
    if (const auto value = DatabaseOfConfigText(text.str()))
        database = *value;
}

std::string WhenText(std::int64_t since)
{
    const std::time_t t = static_cast<std::time_t>(since);
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[32];
    // The formatted text is 19 characters, well inside the 32 of the buffer.
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// "3 read-outs wait for the server HOST:PORT/DB (since ...)".
std::string WaitingText(const TWaiting& waiting, const std::string& server)
{
    return std::to_string(waiting.Count) + (waiting.Count == 1 ? " read-out waits" : " read-outs wait") +
           " for the server " + server + " (since " + WhenText(waiting.Since) + ")";
}

}  // namespace

// The last "database = ..." line wins, and lines whose first non-blank character is '#' are
// skipped. A line "database =" gives an empty string, not nullopt, so it clears a value read from
// an earlier file.
std::optional<std::string> DatabaseOfConfigText(const std::string& text)
{
    std::optional<std::string> database;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        const auto eq = line.find('=');
        if (eq != std::string::npos && Trim(line.substr(0, eq)) == "database")
            database = Trim(line.substr(eq + 1));
    }
    return database;
}

std::string DatabaseSetting(const std::string& option)
{
    std::string database;
    ReadConfigFile("/etc/quadrelix/quadrelix.conf", database);
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // XDG_CONFIG_HOME counts only when it is an absolute path; otherwise the file under
    // HOME/.config is read.
    if (xdg && xdg[0] == '/')
        ReadConfigFile(std::string(xdg) + "/quadrelix/quadrelix.conf", database);
    else if (home && home[0])
        ReadConfigFile(std::string(home) + "/.config/quadrelix/quadrelix.conf", database);
    if (!option.empty())
        database = option;
    return database;
}

bool IsServerDatabase(const std::string& value)
{
    if (value.starts_with("postgresql://") || value.starts_with("postgres://"))
        return true;
    // libpq's key=value form starts with a keyword; a file name may hold
    // an "=" too, but never after a plain word alone.
    const auto eq = value.find('=');
    // A leading "=" has no keyword before it, so the value is taken as a file name.
    if (eq == std::string::npos || eq == 0)
        return false;
    // Only lower-case letters, '_' and spaces may precede the first '='. For example, "host=db
    // dbname=q" is a server, while "/data/a=b.db" fails at '/' and stays a file.
    for (std::size_t i = 0; i < eq; ++i)
        if (!(std::islower(static_cast<unsigned char>(value[i])) || value[i] == '_' || value[i] == ' '))
            return false;
    return true;
}

std::int64_t ForwardWaiting(TSqlHistoryStore& local, TSqlHistoryStore& server,
                            const std::function<void(std::int64_t, std::int64_t)>& progress, int batch,
                            std::chrono::steady_clock::time_point until)
{
    // Read-outs kept while forwarding can push `sent` past this total, so progress reports
    // max(total, sent) as the whole.
    const std::int64_t total = local.WaitingSummary().Count;
    std::int64_t sent = 0;
    // The deadline is checked only between batches, so a batch already begun always runs to its
    // end.
    while (std::chrono::steady_clock::now() < until) {
        const auto readouts = local.Waiting(batch);
        if (readouts.empty())
            break;
        // Each batch reaches the server in one transaction: either all of it is kept there or none
        // is.
        TSqlTransaction transaction(server.Database());
        for (const auto& r : readouts)
            server.Take(r);
        transaction.Commit();
        sent += static_cast<std::int64_t>(readouts.size());
        if (progress)
            progress(sent, std::max(total, sent));
        // A program killed before this mark sends the batch again next time;
        // the server keeps each read-out once.
        local.MarkForwarded(readouts);
        // A batch shorter than asked for means nothing more waits, which saves one more query.
        if (static_cast<int>(readouts.size()) < batch)
            break;
    }
    return sent;
}

std::int64_t CopyAll(TSqlHistoryStore& local, TSqlHistoryStore& server,
                     const std::function<void(std::int64_t, std::int64_t)>& progress, int batch)
{
    // Pages through the local store by LocalId with no deadline and marks nothing as forwarded, so
    // running it again sends every read-out again.
    const std::int64_t total = local.Count();
    std::int64_t sent = 0, after = 0;
    while (true) {
        const auto readouts = local.Stored(after, batch);
        if (readouts.empty())
            break;
        TSqlTransaction transaction(server.Database());
        for (const auto& r : readouts)
            server.Take(r);
        transaction.Commit();
        // The next page starts after the last LocalId of this batch.
        after = readouts.back().LocalId;
        sent += static_cast<std::int64_t>(readouts.size());
        if (progress)
            progress(sent, std::max(total, sent));
    }
    return sent;
}

void ForwardOnce(const std::string& localPath, const std::string& database, const char* program, int timeoutSeconds)
{
    if (database.empty())
        return;
    try {
        TSqliteHistoryStore local(localPath);
        if (local.WaitingSummary().Count == 0)
            return;
        // Server errors are caught here, so the count of what still waits is printed even when the
        // server cannot be reached.
        try {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
            // `timeoutSeconds` is passed to both store limits as well as setting the overall
            // deadline.
            TPgHistoryStore server(database, timeoutSeconds, timeoutSeconds);
            ForwardWaiting(local, server, {}, 200, until);
        } catch (const EHistory& e) {
            std::fprintf(stderr, "%s: %s\n", program, e.what());
        }
        if (const TWaiting waiting = local.WaitingSummary(); waiting.Count > 0)
            std::fprintf(stderr, "%s: %s; the next program that reaches it forwards them.\n", program,
                         WaitingText(waiting, ServerNameOf(database)).c_str());
    } catch (const EHistory& e) {
        std::fprintf(stderr, "%s: not forwarded: %s\n", program, e.what());
    }
}

// `thread_` starts Run at once, so it must stay declared after every member Run uses, because
// members are initialised in declaration order.
TBackgroundForwarder::TBackgroundForwarder(std::string localPath, std::string database,
                                           std::function<void(const std::string&)> log, std::chrono::seconds retry)
    : localPath_(std::move(localPath)), database_(std::move(database)), log_(std::move(log)), retry_(retry),
      thread_([this] { Run(); })
{}

TBackgroundForwarder::~TBackgroundForwarder()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Interrupting the connection ends a server call that blocks, so join does not wait for
        // its timeout.
        if (connection_)
            connection_->Interrupt();
    }
    wake_.notify_all();
    thread_.join();
}

void TBackgroundForwarder::Wake()
{
    {
        std::lock_guard lock(mutex_);
        // `woken_` is set under the lock, so a wake that comes before the thread waits is still
        // seen by the wait predicate.
        woken_ = true;
    }
    wake_.notify_all();
}

void TBackgroundForwarder::Run()
{
    std::unique_ptr<TPgHistoryStore> server;
    std::string lastProblem;
    bool waiting = true;  // at start, look whether anything waits
    while (true) {
        {
            // Another program on this PC may keep read-outs too: the file is
            // looked at every `retry` even when nobody wakes the thread.
            std::unique_lock lock(mutex_);
            // With read-outs still waiting and no error, the pause is zero and the next pass
            // begins at once. After an error, or once nothing waits, the thread waits `retry_` or
            // until woken.
            const auto pause = waiting && lastProblem.empty() ? std::chrono::seconds(0) : retry_;
            wake_.wait_for(lock, pause, [this] { return woken_ || stopping_; });
            if (stopping_)
                return;
            woken_ = false;
        }
        try {
            TSqliteHistoryStore local(localPath_);
            if (local.WaitingSummary().Count == 0) {
                waiting = false;
                continue;
            }
            if (!server) {
                auto made = std::make_unique<TPgHistoryStore>(database_);
                std::lock_guard lock(mutex_);
                // Checked again under the lock, so the destructor never misses a connection it
                // should interrupt.
                if (stopping_)
                    return;
                server = std::move(made);
                connection_ = &static_cast<TPgDatabase&>(server->Database());
            }
            const std::int64_t sent = ForwardWaiting(local, *server);
            waiting = local.WaitingSummary().Count > 0;
            // A success is logged when something was sent or when it ends an earlier error.
            if (!lastProblem.empty() || sent > 0)
                log_("forwarded " + std::to_string(sent) + " read-outs to the server " + server->Where());
            lastProblem.clear();
        } catch (const std::exception& e) {
            // The connection may be gone: a new one next time.
            {
                std::lock_guard lock(mutex_);
                // Cleared before `server.reset()`, so the destructor cannot interrupt a connection
                // already freed.
                connection_ = nullptr;
            }
            server.reset();
            waiting = true;
            // The same error is logged once, not again on every retry.
            if (e.what() != lastProblem)
                log_(std::string("not forwarded, trying again every ") + std::to_string(retry_.count()) +
                     " s: " + e.what());
            lastProblem = e.what();
        }
    }
}
