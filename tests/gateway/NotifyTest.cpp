// Notifications of health events, through their real clients: a webhook
// receiver (Python's http.server, also over TLS made by openssl) started by
// the test, Debian's aiosmtpd behind a sendmail script the test writes, and
// programs run as commands. Every wait is bounded, every process ended.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "BrokerFixture.h"
#include "gateway/Notify.h"
#include "history/Keeper.h"
#include "history/SqliteHistoryStore.h"

namespace {

using namespace std::chrono_literals;

// Reads the whole file as bytes. An absent file yields empty text.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An absent file yields no lines, so polling a receiver's output before its first write is
// harmless.
std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Polls every 50 ms until the limit passes, then checks once more. A condition met during the last
// sleep still counts, so a short limit cannot miss it.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

// A child process, ended at the end.
class TChild {
public:
    // The child execs argv, searching PATH. The char pointers point into argv's strings, which
    // stay alive in the child until exec replaces it. If exec fails, the child ends with 127 and
    // never returns into test code. A failed fork leaves pid_ at -1, so Stop does nothing.
    explicit TChild(std::vector<std::string> argv)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> p;
            for (auto& a : argv)
                p.push_back(a.data());
            p.push_back(nullptr);
            ::execvp(p[0], p.data());
            ::_exit(127);
        }
    }
    ~TChild() { Stop(); }
    // SIGKILL, then waitpid, so no zombie is left. Resetting pid_ to -1 makes a second call, such
    // as the destructor after an explicit Stop, do nothing.
    void Stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Debian's Python, where python3-aiosmtpd is installed.
constexpr char kPython[] = "/usr/bin/python3";

// True only when the shell command exits with 0. Its output is discarded.
bool RunQuiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class NotifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store is open from the start, so Keep works before any notifier exists. Tests add
        // receivers first and only then call StartNotifier.
        store_ = std::make_unique<TSqliteHistoryStore>(History());
        // No trailing slash, so links come out as WebUrl + "/unit/press-07", as the first test
        // expects.
        config_.WebUrl = "http://127.0.0.1:8090";
    }
    std::string History() const { return dir_.File("history.sqlite"); }

    // A webhook receiver on `port`, its posts in `out`; false when it did not come up.
    bool StartReceiver(int port, const std::string& out, std::vector<std::string> extra = {})
    {
        // The receiver writes one line per post to out and creates out + ".ready" once it listens.
        // The wait below gives it 10 s.
        std::vector<std::string> argv = {
            kPython, QX_GATEWAY_TESTS_DIR "/notify_receiver.py", "--port", std::to_string(port), "--out", out};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // Kept in children_, so the receiver is killed and reaped when the fixture ends.
        children_.push_back(std::make_unique<TChild>(argv));
        return WaitFor([&] { return std::ifstream(out + ".ready").good(); }, 10s);
    }

    // Returns a reference into config_.Notify so a caller can set more fields. A later push_back
    // may reallocate, so the reference must be used before the next Add.
    TNotifyReceiver& Add(const std::string& name, TNotifyReceiver::TKind kind, const std::string& target)
    {
        TNotifyReceiver r;
        r.Name = name;
        r.Kind = kind;
        r.Target = target;
        config_.Notify.push_back(r);
        return config_.Notify.back();
    }

    void StartNotifier()
    {
        // The log callback appends under logMutex_ because lines can arrive while the test reads
        // Log() concurrently.
        notifier_ = std::make_unique<TNotifier>(store_->Database(), History(), config_, [this](const std::string& l) {
            std::lock_guard lock(logMutex_);
            log_ += l + "\n";
        });
    }
    std::string Log()
    {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    // A read-out of press-07 kept as every program keeps it: its event
    // written with it.
    TKept Keep(int index, bool sensorDefect)
    {
        TUnitData d;
        d.Location = "Hall 7";
        d.edtCntCycles = std::to_string(1000 * (index + 1));
        d.shpErrSensor = sensorDefect;
        TNewReadout r = UploadedReadout(d, "read-out " + std::to_string(index), 1'760'000'000 + 86'400LL * index);
        r.UnitName = "press-07";
        const TKept kept = KeepReadout(*store_, r);
        if (notifier_)
            notifier_->Wake();
        return kept;
    }

    // A fixed warn-to-alarm event with id 7, read-out 42 and two reasons. It is used for direct
    // SendNotification calls that bypass the queue.
    static THealthEvent Event()
    {
        THealthEvent e;
        e.Id = 7;
        e.Unit = {"press-07", true};
        e.From = THealthLevel::Warn;
        e.To = THealthLevel::Alarm;
        e.Reasons = {"fault flags newly on since the baseline: Sensor Defect", "second reason"};
        e.ReadoutId = 42;
        e.At = 1'760'000'000;
        return e;
    }

    TTempDir dir_;
    std::unique_ptr<TSqliteHistoryStore> store_;
    TGatewayConfig config_;
    std::vector<std::unique_ptr<TChild>> children_;
    std::mutex logMutex_;
    std::string log_;
    std::unique_ptr<TNotifier> notifier_;  // ends before the receivers
};

TEST_F(NotifyTest, AWebhookGetsEachEventOnceAlsoAfterItWasDown)
{
    // The port is chosen before any receiver exists, so the first sends find nothing listening.
    const int port = FreeLoopbackPort();
    const std::string out = dir_.File("posts");
    TNotifyReceiver& hook =
        Add("hook", TNotifyReceiver::TKind::Webhook, "http://127.0.0.1:" + std::to_string(port) + "/hook");
    hook.HeaderFile = dir_.Write("headers", "# the token\nAuthorization: Bearer s3cret\n");
    StartNotifier();

    // The receiver is down: the events wait in the history.
    Keep(0, false);
    // The pattern pass, alarm, alarm, pass yields two events: pass to alarm, then alarm to pass.
    // The first read-out and the repeat yield none.
    const TKept alarm = Keep(1, true);
    Keep(1, true);  // the same bytes again: no second event
    const TKept pass = Keep(2, false);
    ASSERT_TRUE(alarm.Event && pass.Event);
    // Seeing "try 2" proves a failed send stays queued and is retried rather than lost.
    ASSERT_TRUE(WaitFor([&] { return Log().find("not taken (try 2)") != std::string::npos; }, 15s)) << Log();

    ASSERT_TRUE(StartReceiver(port, out));
    ASSERT_TRUE(WaitFor([&] { return Lines(out).size() >= 2; }, 30s)) << Log();
    // An empty queue for "hook" means both deliveries were recorded as done.
    ASSERT_TRUE(WaitFor([&] { return TNotifyQueue(store_->Database()).Count("hook") == 0; }, 5s)) << Log();
    // A restarted gateway has nothing left to send.
    notifier_.reset();
    StartNotifier();
    std::this_thread::sleep_for(1500ms);
    const auto posts = Lines(out);
    ASSERT_EQ(posts.size(), 2u) << Log();
    // The receiver records the request's path, content type and headers, with header names in
    // lower case. The event JSON is a string inside its record, hence the escaped quotes below.
    EXPECT_NE(posts[0].find("\"path\": \"/hook\""), std::string::npos) << posts[0];
    EXPECT_NE(posts[0].find("\"type\": \"application/json\""), std::string::npos) << posts[0];
    EXPECT_NE(posts[0].find("\"authorization\": \"Bearer s3cret\""), std::string::npos) << posts[0];
    EXPECT_NE(posts[0].find("\\\"unit\\\":\\\"press-07\\\",\\\"from\\\":\\\"pass\\\",\\\"to\\\":\\\"alarm\\\""),
              std::string::npos)
        << posts[0];
    EXPECT_NE(posts[0].find("\\\"readout\\\":" + std::to_string(alarm.Id)), std::string::npos) << posts[0];
    EXPECT_NE(posts[0].find("\\\"link\\\":\\\"http://127.0.0.1:8090/unit/press-07\\\""), std::string::npos) << posts[0];
    EXPECT_NE(posts[1].find("\\\"from\\\":\\\"alarm\\\",\\\"to\\\":\\\"pass\\\""), std::string::npos) << posts[1];
    // The log line names the event id and the transition, then the receiver's answer as "HTTP
    // <status>: <body>".
    EXPECT_NE(Log().find("notify hook: event " + std::to_string(alarm.Event->Id) +
                         " (press-07: pass \u2192 alarm) sent: HTTP 200: ok"),
              std::string::npos)
        << Log();
}

TEST_F(NotifyTest, EventsOfOtherProgramsAreToldThoseFromBeforeTheFirstStartAreNot)
{
    // These two read-outs are kept before any notifier runs. The alarm event they produce must
    // never be sent.
    Keep(0, false);
    const TKept alarm = Keep(1, true);  // before the gateway had receivers
    ASSERT_TRUE(alarm.Event);
    const int port = FreeLoopbackPort();
    const std::string out = dir_.File("posts");
    ASSERT_TRUE(StartReceiver(port, out));
    Add("hook", TNotifyReceiver::TKind::Webhook, "http://127.0.0.1:" + std::to_string(port) + "/");
    StartNotifier();
    // quadrelix-history service, in a process of its own: nobody wakes the gateway.
    TSqliteHistoryStore other(History());
    ASSERT_TRUE(other.SetAfterService(alarm.Id, true));
    const auto serviced = NoteHealthChange(other, {"press-07", true});
    ASSERT_TRUE(serviced);
    ASSERT_TRUE(WaitFor([&] { return !Lines(out).empty(); }, 10s)) << Log();
    // The extra 1.5 s gives the pre-start alarm time to arrive if it were wrongly queued; one post
    // must remain.
    std::this_thread::sleep_for(1500ms);
    const auto posts = Lines(out);
    ASSERT_EQ(posts.size(), 1u) << Log();
    EXPECT_NE(posts[0].find("\\\"event\\\":" + std::to_string(serviced->Id) +
                            ",\\\"unit\\\":\\\"press-07\\\",\\\"from\\\":\\\"alarm\\\",\\\"to\\\":\\\"pass\\\""),
              std::string::npos)
        << posts[0];
}

TEST_F(NotifyTest, PlainTextOverTlsWithTheReceiversAuthority)
{
    const std::string key = dir_.File("key.pem"), cert = dir_.File("cert.pem");
    ASSERT_TRUE(RunQuiet("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
                         "subjectAltName=IP:127.0.0.1 -keyout " +
                         key + " -out " + cert));
    const int port = FreeLoopbackPort();
    const std::string out = dir_.File("posts");
    ASSERT_TRUE(StartReceiver(port, out, {"--cert", cert, "--key", key}));
    TNotifyReceiver r;
    r.Kind = TNotifyReceiver::TKind::Webhook;
    r.Target = "https://127.0.0.1:" + std::to_string(port) + "/ntfy";
    r.PlainText = true;
    // The first send has no CaFile and must fail on the certificate. The second names the
    // certificate itself as the authority and must be taken. The empty web URL leaves the expected
    // body without a link.
    const TNotifyAnswer unknown = SendNotification(r, Event(), "");
    EXPECT_FALSE(unknown.Ok) << "a certificate of no known authority is refused";
    EXPECT_NE(unknown.Text.find("certificate"), std::string::npos) << unknown.Text;
    r.CaFile = cert;
    const TNotifyAnswer answer = SendNotification(r, Event(), "");
    EXPECT_TRUE(answer.Ok) << answer.Text;
    EXPECT_EQ(answer.Text, "HTTP 200: ok");
    const auto posts = Lines(out);
    ASSERT_EQ(posts.size(), 1u);
    // PlainText sends text/plain. The body is a headline with the unit, the transition and the
    // read-out, then one "- " line per reason.
    EXPECT_NE(posts[0].find("\"type\": \"text/plain; charset=utf-8\""), std::string::npos) << posts[0];
    EXPECT_NE(posts[0].find("\"body\": \"press-07: warn \\u2192 alarm (read-out 42 of 2025-10-09T08:53:20.000Z)\\n- "
                            "fault flags newly on since the baseline: Sensor Defect\\n- second reason\\n\""),
              std::string::npos)
        << posts[0];
}

TEST_F(NotifyTest, AReceiverThatNeverAnswersHoldsUpNeitherReadoutsNorOthers)
{
    const int silent = FreeLoopbackPort(), good = FreeLoopbackPort();
    // The --hang receiver accepts connections but never answers. With a 1 s timeout each send to
    // it fails with a timeout.
    ASSERT_TRUE(StartReceiver(silent, dir_.File("silent"), {"--hang"}));
    ASSERT_TRUE(StartReceiver(good, dir_.File("good")));
    Add("silent", TNotifyReceiver::TKind::Webhook, "http://127.0.0.1:" + std::to_string(silent) + "/").Timeout = 1s;
    Add("good", TNotifyReceiver::TKind::Webhook, "http://127.0.0.1:" + std::to_string(good) + "/");
    StartNotifier();
    Keep(0, false);
    Keep(1, true);
    // The good receiver gets the first alarm while the silent one is still stuck on it, so one
    // receiver does not block another.
    ASSERT_TRUE(WaitFor([&] { return Lines(dir_.File("good")).size() == 1; }, 10s)) << Log();
    // While the silent one keeps its connection, read-outs are kept and told.
    Keep(2, false);
    Keep(3, true);
    // Read-outs 1, 2 and 3 give three events (alarm, pass, alarm), so the good receiver reaches
    // three lines. The silent one's queue still holds all three.
    ASSERT_TRUE(WaitFor([&] { return Lines(dir_.File("good")).size() == 3; }, 10s)) << Log();
    ASSERT_TRUE(WaitFor([&] { return Log().find("notify silent: event 1") != std::string::npos; }, 10s)) << Log();
    EXPECT_NE(Log().find("not taken (try 1): Operation timed out"), std::string::npos) << Log();
    EXPECT_EQ(TNotifyQueue(store_->Database()).Count("silent"), 3) << "kept for the next try";
    EXPECT_EQ(TNotifyQueue(store_->Database()).Count("good"), 0);
}

TEST_F(NotifyTest, AnEventNotTakenInTimeIsDroppedWithALine)
{
    config_.NotifyMaxAge = 1s;
    // A free port with nothing started on it, so every send fails until the 1 s age limit drops
    // the event.
    Add("gone", TNotifyReceiver::TKind::Webhook, "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/");
    StartNotifier();
    Keep(0, false);
    const TKept alarm = Keep(1, true);
    ASSERT_TRUE(alarm.Event);
    ASSERT_TRUE(WaitFor([&] { return Log().find("dropped") != std::string::npos; }, 15s)) << Log();
    EXPECT_NE(Log().find("notify gone: event " + std::to_string(alarm.Event->Id) +
                         " (press-07: pass \u2192 alarm) dropped: not taken within 1 s after "),
              std::string::npos)
        << Log();
    // A dropped event leaves the queue; it is not kept for another try.
    EXPECT_EQ(TNotifyQueue(store_->Database()).Count("gone"), 0);
}

TEST_F(NotifyTest, MailThroughSendmailReachesAnSmtpServerWithASortableSubject)
{
    // Skips rather than fails when the SMTP server's module is absent.
    if (!RunQuiet(std::string(kPython) + " -c 'import aiosmtpd'"))
        GTEST_SKIP() << "python3-aiosmtpd is not installed (scripts/install-deps installs it)";
    const int port = FreeLoopbackPort();
    const std::string mails = dir_.File("mails");
    std::filesystem::create_directories(mails);
    children_.push_back(std::make_unique<TChild>(
        std::vector<std::string>{kPython, QX_GATEWAY_TESTS_DIR "/smtp_receiver.py", std::to_string(port), mails}));
    // smtp_receiver.py creates smtp.ready when listening and writes each mail as N.eml in mails,
    // starting at 0.eml.
    ASSERT_TRUE(WaitFor([&] { return std::ifstream(dir_.File("smtp.ready")).good(); }, 10s));
    // sendmail -t -i as msmtp or Postfix take it: the recipients from To:.
    const std::string sendmail = dir_.Write("sendmail", "#!/usr/bin/python3\n"
                                                        "import email, smtplib, sys\n"
                                                        "assert sys.argv[1:] == ['-t', '-i'], sys.argv\n"
                                                        "raw = sys.stdin.buffer.read()\n"
                                                        "m = email.message_from_bytes(raw)\n"
                                                        "with smtplib.SMTP('127.0.0.1', " +
                                                            std::to_string(port) +
                                                            ") as s:\n"
                                                            "    s.sendmail(m['From'], m['To'].split(','), raw)\n");
    ::chmod(sendmail.c_str(), 0755);
    // The recipients stay one comma-separated string. The sendmail script splits the To: header on
    // commas to reach both addresses.
    TNotifyReceiver& mail = Add("office", TNotifyReceiver::TKind::Mail, "maintenance@plant.test, shift@plant.test");
    mail.Sendmail = sendmail;
    mail.From = "quadrelix@plant.test";
    StartNotifier();
    Keep(0, false);
    Keep(1, true);
    ASSERT_TRUE(WaitFor([&] { return std::ifstream(mails + "/0.eml").good(); }, 15s)) << Log();
    const std::string message = ReadText(mails + "/0.eml");
    // The subject as a mail program shows it, decoded by Python's own reader.
    const std::string decode = dir_.Write("decode.py", "import email, email.policy, sys\n"
                                                       "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), "
                                                       "policy=email.policy.default)\n"
                                                       "with open(sys.argv[2], 'w', encoding='utf-8') as out:\n"
                                                       "    out.write(m['Subject'] + '\\n' + m['To'] + '\\n' + "
                                                       "m.get_content().splitlines()[1] + '\\n')\n");
    // The decoder uses Python's default email policy, so an encoded Subject comes back as text. It
    // writes the subject, the To line and the second body line.
    ASSERT_TRUE(RunQuiet(std::string(kPython) + " " + decode + " " + mails + "/0.eml " + dir_.File("decoded")));
    const auto decoded = Lines(dir_.File("decoded"));
    ASSERT_EQ(decoded.size(), 3u) << message;
    EXPECT_EQ(decoded[0], "[quadrelix] press-07: pass \u2192 alarm");
    EXPECT_EQ(decoded[1], "maintenance@plant.test, shift@plant.test");
    // In the mail, both reasons of this event appear on one body line, joined by "; ".
    EXPECT_EQ(decoded[2], "- fault flags newly on since the baseline: Sensor Defect; beyond the alarm limit: a serious "
                          "fault newly on");
    EXPECT_NE(message.find("http://127.0.0.1:8090/unit/press-07"), std::string::npos) << message;
    // The first event in a fresh database has id 1. The answer text is the sendmail path and its
    // exit status.
    EXPECT_NE(Log().find("notify office: event 1 (press-07: pass \u2192 alarm) sent: " + sendmail + " exited with 0"),
              std::string::npos)
        << Log();
}

TEST_F(NotifyTest, ACommandGetsTheEventInItsEnvironmentAndOnStdinWithinItsTimeLimit)
{
    const std::string seen = dir_.File("seen");
    // The script writes the QUADRELIX_ variables on one line, then copies stdin, then prints
    // "handled". That output becomes the answer text "<path> exited with 0: handled".
    const std::string script =
        dir_.Write("on-change", "#!/bin/sh\n"
                                "{ echo \"$QUADRELIX_UNIT|$QUADRELIX_FROM|$QUADRELIX_TO|"
                                "$QUADRELIX_READOUT|$QUADRELIX_DATE|$QUADRELIX_LINK\"; cat; } > " +
                                    seen + "\necho handled\n");
    ::chmod(script.c_str(), 0755);
    TNotifyReceiver r;
    r.Kind = TNotifyReceiver::TKind::Command;
    r.Target = script;
    const TNotifyAnswer answer = SendNotification(r, Event(), "http://127.0.0.1:8090/");
    EXPECT_TRUE(answer.Ok) << answer.Text;
    EXPECT_EQ(answer.Text, script + " exited with 0: handled");
    const auto lines = Lines(seen);
    ASSERT_EQ(lines.size(), 2u);
    // The link is the web URL as passed plus "/unit/press-07". A trailing slash therefore gives
    // "//unit", whereas the configuration's web-url drops its slash.
    EXPECT_EQ(lines[0], "press-07|warn|alarm|42|2025-10-09T08:53:20.000Z|http://127.0.0.1:8090//unit/press-07");
    // Stdin carries NotifyJson of the event on a single line, which is why exactly two lines are
    // expected.
    EXPECT_EQ(lines[1], NotifyJson(Event(), "http://127.0.0.1:8090/"));

    // One that does not end in time is ended, with its children.
    r.Target = dir_.Write("slow", "#!/bin/sh\nsleep 60 &\nsleep 60\n");
    ::chmod(r.Target.c_str(), 0755);
    // The script backgrounds one sleep and waits on another. After 1 s both must be ended, and the
    // answer says it was killed.
    r.Timeout = 1s;
    const TNotifyAnswer late = SendNotification(r, Event(), "");
    EXPECT_FALSE(late.Ok);
    EXPECT_EQ(late.Text, r.Target + " did not end within 1 s: killed");
    // Found on PATH. It exits with 1 and prints nothing, so the text has no ": output" part.
    r.Target = "false";
    EXPECT_EQ(SendNotification(r, Event(), "").Text, "false exited with 1");
    r.Target = dir_.File("absent");
    EXPECT_FALSE(SendNotification(r, Event(), "").Ok);
}

// The program's own output and exit status.
std::pair<int, std::string> RunProgram(const std::string& args)
{
    // Merges stderr into the captured output and reads until EOF. The exit code is -1 when the
    // program did not exit normally.
    FILE* p = ::popen((std::string(QX_GATEWAY_BINARY) + " " + args + " 2>&1").c_str(), "r");
    std::string out;
    char buf[512];
    while (const std::size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(NotifyTest, TestNotifySaysWhatTheReceiverAnswered)
{
    const int port = FreeLoopbackPort();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/hook";
    const std::string conf = dir_.Write("gateway.conf", "webhook = hook " + url + "\n");
    // Nothing listens yet, so the test notification is not taken and the program exits with 1.
    auto [code, out] = RunProgram("--config " + conf + " --test-notify hook");
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("hook (webhook " + url + "): not taken: "), std::string::npos) << out;

    const std::string posts = dir_.File("posts");
    ASSERT_TRUE(StartReceiver(port, posts));
    std::tie(code, out) = RunProgram("--config " + conf + " --test-notify hook");
    EXPECT_EQ(code, 0) << out;
    // Once taken, the output is exactly one line with the receiver, its kind and URL, and the
    // answer, and the exit code is 0.
    EXPECT_EQ(out, "hook (webhook " + url + "): taken: HTTP 200: ok\n");
    const auto received = Lines(posts);
    ASSERT_EQ(received.size(), 1u);
    // The test notification is a pass-to-warn event of a unit named "test".
    EXPECT_NE(received[0].find("\\\"unit\\\":\\\"test\\\",\\\"from\\\":\\\"pass\\\",\\\"to\\\":\\\"warn\\\""),
              std::string::npos)
        << received[0];

    std::tie(code, out) = RunProgram("--config " + conf + " --test-notify nobody");
    // An unknown receiver name exits with 2, distinct from a send that failed.
    EXPECT_EQ(code, 2) << out;
    EXPECT_NE(out.find("no receiver 'nobody' is configured"), std::string::npos) << out;
}

TEST(NotifyConfigTest, ReceiversByNameAndTheirSettings)
{
    TGatewayConfig c;
    // Options follow the name. The webhook's "?format=x" stays part of its URL, while the separate
    // format=text sets PlainText. After a command's program path, every word is an argument, so
    // "timeout=1" stays in Target while the earlier timeout=5s applies.
    ApplyConfigText(c,
                    "webhook = ops https://127.0.0.1:8443/hook?format=x format=text header-file=/etc/q/ops.headers\n"
                    "mail = office timeout=30s a@plant.test, b@plant.test from=q@plant.test\n"
                    "command = run timeout=5s /usr/local/bin/on-health --quiet timeout=1\n"
                    "web-url = http://127.0.0.1:8090/\n"
                    "notify-max-age = 2d\n",
                    "gateway.conf");
    ASSERT_EQ(c.Notify.size(), 3u);
    EXPECT_EQ(c.Notify[0].Name, "ops");
    EXPECT_EQ(c.Notify[0].Kind, TNotifyReceiver::TKind::Webhook);
    EXPECT_EQ(c.Notify[0].Target, "https://127.0.0.1:8443/hook?format=x");
    EXPECT_TRUE(c.Notify[0].PlainText);
    EXPECT_EQ(c.Notify[0].HeaderFile, "/etc/q/ops.headers");
    EXPECT_EQ(c.Notify[1].Kind, TNotifyReceiver::TKind::Mail);
    EXPECT_EQ(c.Notify[1].Target, "a@plant.test, b@plant.test");
    EXPECT_EQ(c.Notify[1].From, "q@plant.test");
    EXPECT_EQ(c.Notify[1].Timeout, std::chrono::seconds(30));
    // A mail receiver without a sendmail setting uses /usr/sbin/sendmail.
    EXPECT_EQ(c.Notify[1].Sendmail, "/usr/sbin/sendmail");
    // A program's arguments are its own, whatever they look like.
    EXPECT_EQ(c.Notify[2].Target, "/usr/local/bin/on-health --quiet timeout=1");
    EXPECT_EQ(c.Notify[2].Timeout, std::chrono::seconds(5));
    // The trailing slash of web-url is dropped, and "2d" becomes 48 hours.
    EXPECT_EQ(c.WebUrl, "http://127.0.0.1:8090");
    EXPECT_EQ(c.NotifyMaxAge, std::chrono::hours(48));

    const char* const bad[] = {
        "webhook = https://127.0.0.1/",                     // no name
        "webhook = ops",                                    // no URL
        "webhook = ops ftp://127.0.0.1/",                   // not HTTP
        "webhook = ops http://127.0.0.1/ http://[::1]/",    // two URLs
        "webhook = ops http://127.0.0.1/\nmail = ops a@b",  // one name twice
        "webhook = ops http://127.0.0.1/ format=xml",
        "mail = office a@b timeout=0s",
        "mail = office from= a@b",
        "command = run",
        "web-url = 127.0.0.1:8090",
    };
    // Each text must be refused on its own, each in a fresh configuration.
    for (const char* text : bad) {
        TGatewayConfig x;
        EXPECT_ANY_THROW(ApplyConfigText(x, text, "gateway.conf")) << text;
    }
    // --test-notify needs no inventory, but a receiver of that name.
    const auto test = ParseGatewayArguments({"--mail", "ops a@b", "--test-notify", "ops"}, "");
    EXPECT_EQ(test.Mode, TGatewayCommand::TMode::TestNotify);
    EXPECT_EQ(test.TestNotify, "ops");
    EXPECT_ANY_THROW(ParseGatewayArguments({"--mail", "ops a@b", "--test-notify", "other"}, ""));
}

}  // namespace
