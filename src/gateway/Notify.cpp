/*
 * Turns health events into notifications and delivers them through a queue kept in the history's
 * database. TNotifier's constructor prunes and sweeps that queue, then starts one thread per
 * receiver. Each thread, on its own connection, sweeps new events into gateway_notify rows and
 * takes its receiver's oldest row. It then drops that row, delivers it through SendNotification,
 * or reschedules it with a doubling pause. SendNotification either posts through libcurl, pipes a
 * mail to sendmail, or runs a command with the event in its environment and on its standard input.
 */
#include "gateway/Notify.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "common/ProgramInfo.h"
#include "gateway/GatewayJson.h"
#include "history/SqliteHistoryStore.h"
#include "publish/UnitJson.h"

extern char** environ;

namespace {

// Caps what is kept of a webhook's body or a program's output.
constexpr std::size_t kAnswerBytes = 2000;                        // of a receiver's answer, for the log
// The retry pauses go 2, 4, 8 … seconds, capped at 900.
constexpr std::int64_t kFirstPause = 2, kLongestPause = 15 * 60;  // seconds between tries

// Whole seconds; the queue's created_at and next_try are kept on this scale.
std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// A text from outside (a unit's name, a receiver's answer) on one line.
std::string OneLine(std::string s)
{
    // Control bytes, line breaks included, become spaces and trailing spaces go, so "ok\r\n"
    // becomes "ok"; bytes of multi-byte UTF-8 are 0x80 or more and stay.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string PercentEncoded(const std::string& s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : s) {
        // Only unreserved URL characters stay as they are, so "press 07/a" becomes
        // "press%2007%2Fa" and a name always fits in one path segment.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string Base64(const std::string& s)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each group of three bytes gives four characters; a short last group is padded with '=', so
    // "ab" gives "YWI=".
    for (std::size_t i = 0; i < s.size(); i += 3) {
        std::uint32_t n = static_cast<unsigned char>(s[i]) << 16;
        if (i + 1 < s.size())
            n |= static_cast<unsigned char>(s[i + 1]) << 8;
        if (i + 2 < s.size())
            n |= static_cast<unsigned char>(s[i + 2]);
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += i + 1 < s.size() ? table[(n >> 6) & 63] : '=';
        out += i + 2 < s.size() ? table[n & 63] : '=';
    }
    return out;
}

// A mail header's text: as it is when plain ASCII, else an RFC 2047 word.
std::string HeaderText(const std::string& s)
{
    // A text with any byte of 0x80 or more is sent whole as one base64 word.
    const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? s : "=?UTF-8?B?" + Base64(s) + "?=";
}

std::string Arrow(const THealthEvent& e) { return std::string(LevelName(e.From)) + " \u2192 " + LevelName(e.To); }

// ---- webhook ----

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user)
{
    // `user` is the std::string passed as CURLOPT_WRITEDATA.
    auto* answer = static_cast<std::string*>(user);
    const std::size_t n = size * count;
    if (answer->size() < kAnswerBytes)
        answer->append(data, std::min(n, kAnswerBytes - answer->size()));
    // The full size is returned even when little or nothing was kept: libcurl treats a smaller
    // return as an error and aborts the transfer, so a long answer still completes.
    return n;
}

TNotifyAnswer PostWebhook(const TNotifyReceiver& r, const std::string& body, const char* contentType)
{
    static std::once_flag init;
    // curl_global_init is not thread-safe and several receivers' threads may get here at once, so
    // only the first call runs it.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::vector<std::string> headers = {std::string("Content-Type: ") + contentType};
    if (!r.HeaderFile.empty()) {
        std::ifstream in(r.HeaderFile);
        if (!in)
            return {false, "cannot read the header file '" + r.HeaderFile + "'"};
        // One header per line. Blank lines, lines starting with '#' and lines without a colon are
        // skipped, and a CR left by CRLF line ends is stripped.
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty() && line[0] != '#' && line.find(':') != std::string::npos)
                headers.push_back(line);
        }
    }
    const std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return {false, "cannot start an HTTP request"};
    curl_slist* list = nullptr;
    for (const auto& h : headers)
        list = curl_slist_append(list, h.c_str());
    const std::unique_ptr<curl_slist, void (*)(curl_slist*)> listOwner(list, curl_slist_free_all);
    const std::string agent = std::string("quadrelix-gateway/") + kQuadrelixVersion;
    std::string answer;
    char error[CURL_ERROR_SIZE] = {};
    // The timeout is in seconds and libcurl takes milliseconds: 5 s gives 5000.
    const long timeoutMs = static_cast<long>(r.Timeout.count()) * 1000;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, r.Target.c_str());
    // Only http and https targets are accepted; a URL with any other scheme fails the request.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS, so `body` must live until curl_easy_perform returns.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    // No signals: the receivers' threads run beside the gateway's own.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    // The connect phase is held to at most 10 s, even when the whole request may take longer.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeoutMs, 10000L));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    if (!r.CaFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, r.CaFile.c_str());
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK)
        return {false, OneLine(error[0] ? error : curl_easy_strerror(rc))};
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    answer = OneLine(answer);
    // Only a 2xx status counts as taken: a 404 with the body "no such hook" gives {false, "HTTP
    // 404: no such hook"}.
    return {status >= 200 && status < 300, "HTTP " + std::to_string(status) + (answer.empty() ? "" : ": " + answer)};
}

// ---- programs (sendmail, a command) ----

struct TRun {
    bool Started = false, TimedOut = false;
    // A program killed by SIGKILL (9) gives 137.
    int Status = 0;  // the exit status, or 128 + the signal
    std::string Output;
};

// The pointers point into `strings`, which must stay alive and unchanged while they are used; the
// trailing null ends the list as execvpe expects.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> p;
    for (auto& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Runs the program with `input` on its standard input and what it writes on
// both outputs gathered; past the time limit its process group is killed.
TRun RunProgram(std::vector<std::string> argv, const std::vector<std::string>& extraEnv, const std::string& input,
                std::chrono::seconds limit)
{
    // A program that exits without reading its input must not end us.
    std::signal(SIGPIPE, SIG_IGN);
    // The extra variables come first, followed by the whole inherited environment.
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    auto args = Pointers(argv);
    auto envp = Pointers(env);
    int in[2], out[2];
    // O_CLOEXEC keeps these pipe ends out of programs that other threads start meanwhile. dup2 in
    // the child gives 0, 1 and 2 without the flag, so the program still has them.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return {};
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return {};
    }
    const pid_t pid = ::fork();
    // The child gets a process group of its own, so the kill at the deadline also reaches anything
    // it started. Its input comes from `in`, and both its outputs go to `out`.
    if (pid == 0) {
        ::setpgid(0, 0);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execvpe(args[0], args.data(), envp.data());
        // Reached only when execvpe failed: the reason goes to the output pipe with exit status
        // 127, so the answer reads like "exited with 127: No such file or directory".
        const char* why = std::strerror(errno);
        (void)!::write(2, why, std::strlen(why));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    TRun run;
    // A failed fork leaves pid -1: nothing is awaited and Status stays 0, but AnswerOf reports the
    // program as not started.
    run.Started = pid > 0;
    if (pid > 0) {
        ::fcntl(in[1], F_SETFL, O_NONBLOCK);
        (void)!::write(in[1], input.data(), input.size());  // a small text: the pipe takes it whole
    }
    ::close(in[1]);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool exited = pid <= 0, eof = false;
    int status = 0;
    auto exitedAt = std::chrono::steady_clock::now();
    // Ends once the program has exited and its output reached EOF, or 200 ms after the exit when
    // something it started still holds the output open.
    while (run.Started &&
           !(exited && (eof || std::chrono::steady_clock::now() - exitedAt > std::chrono::milliseconds(200)))) {
        pollfd p{out[0], POLLIN, 0};
        // Waits at most 50 ms for output, so the exit and the deadline are checked often.
        if (!eof && ::poll(&p, 1, 50) > 0) {
            char buf[1024];
            // Reading goes on past the cap, so the program does not stall on a full pipe. The kept
            // output can exceed kAnswerBytes by up to one buffer.
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0)
                eof = true;
            else if (run.Output.size() < kAnswerBytes)
                run.Output.append(buf, static_cast<std::size_t>(n));
        } else if (eof) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            exitedAt = std::chrono::steady_clock::now();
        }
        // The deadline counts only until the exit. The negative pid sends SIGKILL to the whole
        // group, and the blocking waitpid then reaps the child.
        if (!exited && std::chrono::steady_clock::now() > deadline) {
            run.TimedOut = true;
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            exited = true;
            break;
        }
    }
    ::close(out[0]);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.Output = OneLine(run.Output);
    return run;
}

// Only exit status 0 counts as taken.
TNotifyAnswer AnswerOf(const TRun& run, const std::string& program, std::chrono::seconds limit)
{
    if (!run.Started)
        return {false, "cannot start " + program};
    if (run.TimedOut)
        return {false, program + " did not end within " + std::to_string(limit.count()) + " s: killed"};
    std::string text = program + " exited with " + std::to_string(run.Status);
    if (!run.Output.empty())
        text += ": " + run.Output;
    return {run.Status == 0, text};
}

// Built by hand with fixed English names, so the locale cannot change the date header; always in
// UTC.
std::string MailDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char text[64];
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

TNotifyAnswer SendMail(const TNotifyReceiver& r, const THealthEvent& e, const std::string& webUrl)
{
    std::string message = "To: " + r.Target + "\n";
    if (!r.From.empty())
        message += "From: " + r.From + "\n";
    message += "Subject: " + HeaderText(NotifySubject(e)) + "\nDate: " + MailDate() +
               "\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n"
               "Auto-Submitted: auto-generated\n\n" +
               NotifyText(e, webUrl);
    // "-t" takes the recipients from the To header, and "-i" keeps a line holding a single dot
    // from ending the message.
    const TRun run = RunProgram({r.Sendmail, "-t", "-i"}, {}, message, r.Timeout);
    return AnswerOf(run, r.Sendmail, r.Timeout);
}

TNotifyAnswer RunCommand(const TNotifyReceiver& r, const THealthEvent& e, const std::string& webUrl)
{
    std::vector<std::string> argv;
    // Target is split on whitespace with no quoting, so no argument can contain a space.
    std::istringstream words(r.Target);
    for (std::string w; words >> w;)
        argv.push_back(w);
    std::string reasons;
    // The reasons are joined with newlines into one variable.
    for (const auto& reason : e.Reasons)
        reasons += (reasons.empty() ? "" : "\n") + reason;
    const std::vector<std::string> env = {
        "QUADRELIX_EVENT=" + std::to_string(e.Id),
        "QUADRELIX_UNIT=" + e.Unit.Name,
        std::string("QUADRELIX_FROM=") + LevelName(e.From),
        std::string("QUADRELIX_TO=") + LevelName(e.To),
        "QUADRELIX_REASONS=" + reasons,
        "QUADRELIX_READOUT=" + std::to_string(e.ReadoutId),
        "QUADRELIX_DATE=" + IsoTime(e.At * 1000),
        "QUADRELIX_LINK=" + UnitLink(webUrl, e.Unit.Name),
    };
    const TRun run = RunProgram(argv, env, NotifyJson(e, webUrl) + "\n", r.Timeout);
    // When Target has no words, the Target itself names the program in the answer.
    return AnswerOf(run, argv.empty() ? r.Target : argv[0], r.Timeout);
}

}  // namespace

std::string UnitLink(const std::string& webUrl, const std::string& unit)
{
    return webUrl.empty() ? std::string() : webUrl + "/unit/" + PercentEncoded(unit);
}

std::string NotifyJson(const THealthEvent& e, const std::string& webUrl)
{
    std::string json = "{\"event\":" + std::to_string(e.Id) + ",\"unit\":" + JsonQuoted(e.Unit.Name) +
                       ",\"from\":" + JsonQuoted(LevelName(e.From)) + ",\"to\":" + JsonQuoted(LevelName(e.To)) +
                       ",\"reasons\":[";
    for (std::size_t i = 0; i < e.Reasons.size(); ++i)
        json += (i ? "," : "") + JsonQuoted(e.Reasons[i]);
    json += "],\"readout\":" + std::to_string(e.ReadoutId) + ",\"date\":" + JsonQuoted(IsoTime(e.At * 1000));
    if (!webUrl.empty())
        json += ",\"link\":" + JsonQuoted(UnitLink(webUrl, e.Unit.Name));
    return json + "}";
}

std::string NotifySubject(const THealthEvent& e) { return "[quadrelix] " + OneLine(e.Unit.Name) + ": " + Arrow(e); }

std::string NotifyText(const THealthEvent& e, const std::string& webUrl)
{
    std::string text = OneLine(e.Unit.Name) + ": " + Arrow(e) + " (read-out " + std::to_string(e.ReadoutId) + " of " +
                       IsoTime(e.At * 1000) + ")\n";
    for (const auto& reason : e.Reasons)
        text += "- " + reason + "\n";
    if (!webUrl.empty())
        text += UnitLink(webUrl, e.Unit.Name) + "\n";
    return text;
}

TNotifyAnswer SendNotification(const TNotifyReceiver& r, const THealthEvent& e, const std::string& webUrl)
{
    switch (r.Kind) {
    case TNotifyReceiver::TKind::Webhook:
        // PlainText picks NotifyText with a text content type; otherwise the JSON is sent.
        return r.PlainText ? PostWebhook(r, NotifyText(e, webUrl), "text/plain; charset=utf-8")
                           : PostWebhook(r, NotifyJson(e, webUrl), "application/json");
    case TNotifyReceiver::TKind::Mail: return SendMail(r, e, webUrl);
    case TNotifyReceiver::TKind::Command: return RunCommand(r, e, webUrl);
    case TNotifyReceiver::TKind::None: break;
    }
    // Reached for None, or for any kind value not listed above.
    return {false, "the receiver has no kind"};
}

// ---- the queue ----

TNotifyQueue::TNotifyQueue(TSqlDatabase& db) : db_(db)
{
    // UNIQUE (receiver, event_id) keeps one row per pair, so a sweep repeated over the same range
    // adds nothing. gateway_notify_swept holds one row: the id of the last health event swept.
    db_.Execute("CREATE TABLE IF NOT EXISTS gateway_notify ("
                " id INTEGER PRIMARY KEY AUTOINCREMENT, receiver TEXT NOT NULL, event_id INTEGER NOT NULL,"
                " created_at INTEGER NOT NULL, attempts INTEGER NOT NULL DEFAULT 0,"
                " next_try INTEGER NOT NULL DEFAULT 0, UNIQUE (receiver, event_id));"
                "CREATE TABLE IF NOT EXISTS gateway_notify_swept (last_event INTEGER NOT NULL)");
}

std::int64_t TNotifyQueue::Sweep(const std::vector<std::string>& receivers, std::int64_t now)
{
    const auto newest = [this] {
        const auto s = db_.Prepare("SELECT coalesce(max(id), 0) FROM health_events");
        s->Step();
        const std::int64_t id = s->Int(0);
        s->Run();
        return id;
    };
    const auto swept = [this]() -> std::optional<std::int64_t> {
        const auto s = db_.Prepare("SELECT last_event FROM gateway_notify_swept");
        if (!s->Step())
            return std::nullopt;
        const std::int64_t id = s->Int(0);
        s->Run();
        return id;
    };
    // Looked at first without the write lock: most sweeps find nothing.
    const auto before = swept();
    // The transaction is entered only when there is no mark yet or the mark is behind the newest
    // event.
    if (before && *before >= newest())
        return 0;
    // The mark and the newest id are read again inside the transaction, since another thread or
    // program may have swept in between. The inserts and the new mark commit together.
    TSqlTransaction transaction(db_);
    const auto from = swept();
    const std::int64_t to = newest();
    std::int64_t queued = 0;
    // For example, with the mark at 10, the newest event at 14 and two receivers, up to 8 rows are
    // added (events 11 to 14 for each), and the mark becomes 14.
    if (from) {
        const auto insert = db_.Prepare("INSERT INTO gateway_notify (receiver, event_id, created_at)"
                                        " SELECT ?, id, ? FROM health_events WHERE id > ? AND id <= ?"
                                        " ON CONFLICT (receiver, event_id) DO NOTHING");
        for (const auto& r : receivers) {
            insert->Bind(1, r).Bind(2, now).Bind(3, *from).Bind(4, to).Run();
            // Changes counts only the rows this insert added, so pairs skipped by ON CONFLICT are
            // not counted.
            queued += insert->Changes();
        }
        db_.Prepare("UPDATE gateway_notify_swept SET last_event = ?")->Bind(1, to).Run();
    } else {
        // The first sweep of a history only sets the mark and returns 0.
        db_.Prepare("INSERT INTO gateway_notify_swept (last_event) VALUES (?)")->Bind(1, to).Run();
    }
    transaction.Commit();
    return queued;
}

std::optional<TNotifyQueue::TItem> TNotifyQueue::Oldest(const std::string& receiver)
{
    // id grows with each insert, so this is the first row queued; a row not yet due holds back the
    // later ones of the same receiver.
    const auto s = db_.Prepare("SELECT id, event_id, created_at, next_try, attempts FROM gateway_notify"
                               " WHERE receiver = ? ORDER BY id LIMIT 1");
    if (!s->Bind(1, receiver).Step())
        return std::nullopt;
    TItem item{s->Int(0), s->Int(1), s->Int(2), s->Int(3), static_cast<int>(s->Int(4))};
    s->Run();
    return item;
}

void TNotifyQueue::Done(std::int64_t id) { db_.Prepare("DELETE FROM gateway_notify WHERE id = ?")->Bind(1, id).Run(); }

void TNotifyQueue::Retry(std::int64_t id, int attempts, std::int64_t nextTry)
{
    db_.Prepare("UPDATE gateway_notify SET attempts = ?, next_try = ? WHERE id = ?")
        ->Bind(1, attempts)
        .Bind(2, nextTry)
        .Bind(3, id)
        .Run();
}

std::int64_t TNotifyQueue::DropOthers(const std::vector<std::string>& receivers)
{
    // The '' entry keeps the list from being empty: with no receivers, every row whose receiver is
    // not '' is deleted.
    std::string sql = "DELETE FROM gateway_notify WHERE receiver NOT IN (''";
    for (std::size_t i = 0; i < receivers.size(); ++i)
        sql += ", ?";
    const auto s = db_.Prepare(sql + ")");
    for (std::size_t i = 0; i < receivers.size(); ++i)
        s->Bind(static_cast<int>(i + 1), receivers[i]);
    s->Run();
    return s->Changes();
}

std::int64_t TNotifyQueue::Count(const std::string& receiver)
{
    const auto s = db_.Prepare("SELECT count(*) FROM gateway_notify WHERE receiver = ?");
    s->Bind(1, receiver).Step();
    const std::int64_t n = s->Int(0);
    s->Run();
    return n;
}

// ---- the receivers' threads ----

TNotifier::TNotifier(TSqlDatabase& owner, std::string database, const TGatewayConfig& config, TLog log)
    : queue_(owner), database_(std::move(database)), receivers_(config.Notify), webUrl_(config.WebUrl),
      maxAge_(config.NotifyMaxAge), log_(std::move(log))
{
    std::vector<std::string> names;
    for (const auto& r : receivers_)
        names.push_back(r.Name);
    if (const auto dropped = queue_.DropOthers(names); dropped > 0)
        log_("notify: " + std::to_string(dropped) + " event(s) for receivers no longer configured dropped");
    // Sweeping on the owner's connection before any thread runs takes in the events written while
    // the gateway was down; on a new history it only sets the mark.
    queue_.Sweep(names, Now());
    for (const auto& r : receivers_)
        threads_.emplace_back([this, &r] { Serve(r); });
}

TNotifier::~TNotifier()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a thread between Pause's check and its wait cannot miss the
        // notify.
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        t.join();
}

void TNotifier::Wake()
{
    {
        std::lock_guard lock(mutex_);
        // A counter rather than a flag: each waiting thread compares it with the value it saw on
        // entry, so every waiter notices the wake and none has to clear it.
        ++wakes_;
    }
    wake_.notify_all();
}

void TNotifier::Pause(double seconds)
{
    std::unique_lock lock(mutex_);
    // A Wake that came before this snapshot is not counted.
    const std::uint64_t seen = wakes_;
    wake_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping_ || wakes_ != seen; });
}

void TNotifier::Serve(const TNotifyReceiver& r)
{
    const std::string who = "notify " + r.Name + ": ";
    std::vector<std::string> names;
    // Every thread sweeps for all receivers, so new events are queued even while one receiver's
    // thread is busy sending.
    for (const auto& x : receivers_)
        names.push_back(x.Name);
    std::unique_ptr<IHistoryStore> store;
    std::unique_ptr<TNotifyQueue> q;
    while (!stopping_) {
        try {
            if (!store) {
                // Each thread opens its own connection to the history, and reopens it after any
                // exception.
                store = OpenHistoryStore(database_);
                q = std::make_unique<TNotifyQueue>(store->Database());
            }
            TNotifyQueue& queue = *q;
            queue.Sweep(names, Now());
            const auto item = queue.Oldest(r.Name);
            const std::int64_t now = Now();
            if (!item || item->NextTry > now) {
                // The pause is never longer than 1 s, even with a next try 30 s away, so the loop
                // sweeps again every second.
                Pause(item ? static_cast<double>(std::min<std::int64_t>(item->NextTry - now, 1)) : 1.0);
                continue;
            }
            const auto event = HealthEventById(*store, item->EventId);
            const std::string what =
                event ? "event " + std::to_string(item->EventId) + " (" + event->Unit.Name + ": " + Arrow(*event) + ")"
                      : "event " + std::to_string(item->EventId);
            // The age counts from when the row was queued (created_at), not from the event's own
            // time; a row whose event is gone is dropped too.
            if (!event || now - item->CreatedAt > maxAge_.count()) {
                queue.Done(item->Id);
                log_(who + what +
                     (event ? " dropped: not taken within " + std::to_string(maxAge_.count()) + " s after " +
                                  std::to_string(item->Attempts) + " tries"
                            : " dropped: it is no longer in the history"));
                continue;
            }
            const TNotifyAnswer answer = SendNotification(r, *event, webUrl_);
            if (answer.Ok) {
                queue.Done(item->Id);
                log_(who + what + " sent: " + answer.Text);
                continue;
            }
            const int attempts = item->Attempts + 1;
            // The first failure waits 2 s and the fifth 32 s; the tenth would wait 1024 s and is
            // held to 900. Capping the shift at 20 keeps the value bounded.
            const std::int64_t pause = std::min(kLongestPause, kFirstPause << std::min(attempts - 1, 20));
            // Now() is read again, since the send may have taken up to its timeout.
            queue.Retry(item->Id, attempts, Now() + pause);
            log_(who + what + " not taken (try " + std::to_string(attempts) + "): " + answer.Text + "; again in " +
                 std::to_string(pause) + " s");
        } catch (const std::exception& e) {
            // The history is busy or gone for a moment: the queue waits in it.
            log_(who + e.what());
            // q is reset before store because the queue refers to the store's database.
            q.reset();
            store.reset();
            // The next pass after the pause opens both again.
            Pause(5);
        }
    }
}
