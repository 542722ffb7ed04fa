// The plant's server, a real PostgreSQL started by the test: the same answers
// as the local file, read-outs from several PCs forwarded at once, each kept
// once whatever happens on the way, and no password in any message.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "CutProxy.h"
#include "FixtureReadouts.h"
#include "PgServer.h"
#include "TrendCompare.h"
#include "history/Forwarder.h"
#include "history/PgDatabase.h"
#include "history/PgHistoryStore.h"
#include "history/SqliteDatabase.h"
#include "history/SqliteHistoryStore.h"
#include "history/Trend.h"

namespace fs = std::filesystem;

namespace {

TNewReadout Readout(const std::string& bytes, const std::string& location, long cycles, std::int64_t takenAt,
                    const std::string& host = "pc1")
{
    TNewReadout r;
    r.Bytes = bytes;
    r.Data.Location = location;
    r.Data.edtCntCycles = std::to_string(cycles);
    r.Data.edtLockAngle = "12.5";
    r.TakenAt = takenAt;
    r.Source = TReadoutSource::File;
    r.Host = host;
    return r;
}

class PlantStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server_.Ok())
            GTEST_SKIP() << server_.Why();
        char tmpl[] = "/tmp/qx-plant-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    std::string Local(const std::string& pc) const { return (dir_ / (pc + ".sqlite")).string(); }

    // The server's read-outs of one PC, in the order the server took them.
    std::vector<std::string> ServerUids(const std::string& uri, const std::string& host)
    {
        TPgDatabase db(uri);
        const auto q = db.Prepare("SELECT uid FROM readouts WHERE host = ? ORDER BY id");
        q->Bind(1, host);
        std::vector<std::string> uids;
        while (q->Step())
            uids.push_back(q->Text(0));
        return uids;
    }
    static std::vector<std::string> LocalUids(const std::string& path)
    {
        TSqliteDatabase db(path);
        const auto q = db.Prepare("SELECT uid FROM readouts ORDER BY id");
        std::vector<std::string> uids;
        while (q->Step())
            uids.push_back(q->Text(0));
        return uids;
    }
    static void AddMany(const std::string& path, const std::string& pc, int from, int count)
    {
        TSqliteHistoryStore local(path);
        for (int i = from; i < from + count; ++i)
            local.Add(Readout(pc + " read-out " + std::to_string(i), "Line " + std::to_string(i % 3), 100 + i,
                              1'700'000'000 + i, pc));
    }

    TPgServer server_;
    fs::path dir_;
};

// Everything a store answers, as one text: two stores that gave the same
// answers give the same text.
std::string Dump(IHistoryStore& store)
{
    std::ostringstream out;
    const THistoryMark mark = store.Mark();
    out << "mark " << mark.Count << ' ' << mark.Newest << ' ' << mark.Marked << '\n';
    for (const auto& u : store.Units()) {
        out << "unit " << u.Unit.Name << '/' << u.Unit.Named << ' ' << u.Count << ' ' << u.First << ' ' << u.Last << ' '
            << u.Location << ' ' << u.Port << ' ' << u.Host << '\n';
        for (const auto& r : store.Readouts(u.Unit)) {
            out << "  " << r.Location << '|' << r.Port << '|' << r.Host << '|' << r.TakenAt << '|'
                << static_cast<int>(r.Origin) << '|' << static_cast<int>(r.Source) << '|' << r.AfterService << '|'
                << r.Segment << '|' << r.Values.Cycles << '|' << r.Values.LockAngle << '|' << r.Values.Lamps << '|'
                << r.Values.Firmware << '|' << r.Values.CycleCounts[0] << '|' << r.Values.Angles[0][1] << '|'
                << store.Bytes(r.Id)->size() << '\n';
        }
        for (const auto& t : store.Trend(u.Unit))
            out << "  trend " << t.TakenAt << '\n';
    }
    return out.str();
}

// One script of changes on a store: duplicates, a replaced read-out, a
// service mark, bytes that are no text, segments; the ids it answers.
std::vector<std::int64_t> RunScript(IHistoryStore& store)
{
    std::vector<std::int64_t> answers;
    const std::string binary = std::string("Loc\r\nHalle \x96 S\xfc", 16) + std::string(1, '\0') + "end";
    const auto a = store.Add(Readout(binary, "Halle 3", 100, 100));
    answers.push_back(store.Add(Readout(binary, "Halle 3", 100, 100)).Added);
    store.Add(Readout("b", "Halle 3", 50, 300));
    TNewReadout named = Readout("c", "Halle 3", 60, 200);
    named.UnitName = "Turner 1";
    named.Port = "COM3";
    store.Add(named);
    const auto unsaved = store.Add(Readout("d", "-.-", 70, 400));
    const auto saved = store.Replace(unsaved.Id, Readout("d saved", "Line 9 \u00e4", 70, 400));
    answers.push_back(saved.Added);
    answers.push_back(store.SetAfterService(a.Id, true));
    answers.push_back(store.SetAfterService(99999, true));
    answers.push_back(store.Bytes(a.Id) == binary);
    answers.push_back(store.Readout(saved.Id)->Segment);
    answers.push_back(FindUnit(store, "Turner 1").has_value());
    return answers;
}

// Every unit's trend read at once is each unit's trend read alone, each the
// trend of the unit's read-outs themselves, and the units' names alone are
// the units'.
void ExpectTrendsAsEachTrend(IHistoryStore& store)
{
    std::vector<TUnitKey> keys;
    for (const auto& u : store.Units())
        keys.push_back(u.Unit);
    EXPECT_EQ(store.UnitKeys(), keys);
    keys.insert(keys.begin() + 1, {"no such unit", false});
    const auto all = store.Trends(keys);
    ASSERT_EQ(all.size(), keys.size());
    for (std::size_t u = 0; u < keys.size(); ++u) {
        SCOPED_TRACE(keys[u].Name);
        const auto one = store.Trend(keys[u]);
        const auto recomputed = TrendOf(store.Readouts(keys[u]));
        ASSERT_EQ(all[u].size(), one.size());
        ASSERT_EQ(recomputed.size(), one.size());
        for (std::size_t i = 0; i < one.size(); ++i) {
            ExpectSameTrendRow(all[u][i], one[i]);
            ExpectSameTrendRow(one[i], recomputed[i]);
        }
    }
}

TEST_F(PlantStoreTest, TheServerGivesTheSameAnswersAsTheLocalFile)
{
    TSqliteHistoryStore local(Local("pc1"));
    TPgHistoryStore server(server_.NewDatabase("same"));
    EXPECT_EQ(RunScript(server), RunScript(local));
    KeepFixtureReadouts(local);
    KeepFixtureReadouts(server);
    const std::string dump = Dump(local);
    EXPECT_EQ(Dump(server), dump);
    EXPECT_NE(dump.find("Line 9 \u00e4"), std::string::npos) << dump;
    ExpectTrendsAsEachTrend(local);
    ExpectTrendsAsEachTrend(server);
    EXPECT_EQ(server.Where(), "127.0.0.1:" + std::to_string(server_.Port()) + "/same");

    // Opened again: the schema is there and is not made twice.
    TPgHistoryStore again(server_.Uri("same"));
    EXPECT_EQ(Dump(again), dump);
}

TEST_F(PlantStoreTest, ASchemaOfANewerProgramIsRefusedAndLeftAlone)
{
    const std::string uri = server_.NewDatabase("newer");
    {
        TPgHistoryStore create(uri);
    }
    server_.Psql("newer", "UPDATE schema_version SET version = 99");
    try {
        TPgHistoryStore store(uri);
        FAIL() << "opened";
    } catch (const EHistory& e) {
        EXPECT_NE(std::string(e.what()).find("newer version"), std::string::npos) << e.what();
    }
    EXPECT_EQ(server_.Psql("newer", "SELECT version FROM schema_version"), "99\n");
}

// A statement started ahead (the server works while the program reads
// another's rows) gives its answer at its first step; one started and left,
// or one that fails, leaves the connection usable.
TEST_F(PlantStoreTest, AStatementStartedAheadAnswersLaterAndNeverHoldsTheConnection)
{
    TPgDatabase db(server_.NewDatabase("ahead"));
    const auto one = [&] {
        const auto q = db.Prepare("SELECT 1");
        return q->Step() ? q->Int(0) : -1;
    };
    {
        const auto left = db.Prepare("SELECT pg_sleep(0.05), 7");
        left->Start();
    }
    EXPECT_EQ(one(), 1) << "the answer of a statement started and left stays on the connection";

    const auto a = db.Prepare("SELECT g FROM generate_series(1, ?) g");
    const auto b = db.Prepare("SELECT g * 10 FROM generate_series(1, ?) g");
    a->Bind(1, 3).Start();
    ASSERT_TRUE(a->Step());
    b->Bind(1, 2).Start();
    std::vector<std::int64_t> rows;
    for (bool more = true; more; more = a->Step())
        rows.push_back(a->Int(0));
    for (bool more = b->Step(); more; more = b->Step())
        rows.push_back(b->Int(0));
    EXPECT_EQ(rows, (std::vector<std::int64_t>{1, 2, 3, 10, 20}));

    const auto wrong = db.Prepare("SELECT * FROM no_such_table");
    wrong->Start();
    try {
        wrong->Step();
        ADD_FAILURE() << "a failing statement stepped";
    } catch (const EHistory& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("no_such_table\" does not exist"), std::string::npos) << message;
        EXPECT_EQ(message.find("LINE 1"), std::string::npos) << "the statement quoted: " << message;
        EXPECT_EQ(message.find('^'), std::string::npos) << message;
    }
    EXPECT_EQ(one(), 1);
}

TEST_F(PlantStoreTest, APasswordNeverAppearsInAMessage)
{
    const std::string port = std::to_string(server_.Port());
    const struct {
        std::string uri;
        const char* says;
    } cases[] = {
        {"postgresql://qx_admin:Wr0ngSecret@127.0.0.1:" + port + "/postgres", "password authentication failed"},
        {"postgresql://qx_admin:" + std::string(TPgServer::Password) + "@127.0.0.1:" + port + "/nosuchdb", "nosuchdb"},
        {"host=127.0.0.1 port=" + port + " user=qx_admin password=Wr0ngSecret dbname=postgres", "password"},
        // The password from the password file: the wrong database.
        {server_.Uri("missing"), "missing"},
    };
    for (const auto& c : cases) {
        try {
            TPgHistoryStore store(c.uri, 3);
            ADD_FAILURE() << "connected: " << c.uri;
        } catch (const EHistory& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("127.0.0.1:" + port), std::string::npos) << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
            EXPECT_EQ(message.find("Wr0ngSecret"), std::string::npos) << message;
            EXPECT_EQ(message.find(TPgServer::Password), std::string::npos) << message;
        }
    }
    // Connected with the password in the URI: the server's name has none.
    const std::string uri = server_.NewDatabase("pw");
    TPgHistoryStore store("postgresql://qx_admin:" + std::string(TPgServer::Password) + "@127.0.0.1:" + port + "/pw");
    EXPECT_EQ(store.Where(), "127.0.0.1:" + port + "/pw");
    try {
        store.Database().Execute("SELECT no_such_column FROM readouts");
        ADD_FAILURE() << "ran";
    } catch (const EHistory& e) {
        EXPECT_EQ(std::string(e.what()).find(TPgServer::Password), std::string::npos) << e.what();
    }
}

TEST_F(PlantStoreTest, TwoPcsForwardAtOnceWhileAThirdReads)
{
    const std::string uri = server_.NewDatabase("plant");
    {
        TPgHistoryStore create(uri);
    }
    constexpr int kPerPc = 150;
    std::vector<pid_t> children;
    for (const std::string pc : {"pc1", "pc2"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int rc = 0;
            try {
                for (int i = 0; i < kPerPc; i += 10) {
                    AddMany(Local(pc), pc, i, 10);
                    TSqliteHistoryStore local(Local(pc));
                    TPgHistoryStore server(uri);
                    ForwardWaiting(local, server, {}, 7);
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s: %s\n", pc.c_str(), e.what());
                rc = 1;
            }
            ::_exit(rc);
        }
        children.push_back(pid);
    }
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        int rc = 0;
        try {
            TPgHistoryStore server(uri);
            for (int i = 0; i < 40; ++i)
                for (const auto& u : server.Units())
                    server.Trend(u.Unit);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "reader: %s\n", e.what());
            rc = 1;
        }
        ::_exit(rc);
    }
    children.push_back(reader);
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    TPgHistoryStore server(uri);
    int total = 0;
    for (const auto& u : server.Units())
        total += u.Count;
    EXPECT_EQ(total, 2 * kPerPc);
    for (const std::string pc : {"pc1", "pc2"}) {
        EXPECT_EQ(ServerUids(uri, pc), LocalUids(Local(pc))) << pc;
        EXPECT_EQ(TSqliteHistoryStore(Local(pc)).WaitingSummary().Count, 0);
    }
}

TEST_F(PlantStoreTest, KilledBetweenTheServersCommitAndTheLocalMarkEachIsKeptOnce)
{
    const std::string uri = server_.NewDatabase("killed");
    AddMany(Local("pc1"), "pc1", 0, 50);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TSqliteHistoryStore local(Local("pc1"));
        TPgHistoryStore server(uri);
        // The first batch is committed on the server; the program dies
        // before it marks it here.
        ForwardWaiting(
            local, server, [](std::int64_t, std::int64_t) { ::raise(SIGKILL); }, 20);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(ServerUids(uri, "pc1").size(), 20u);
    TSqliteHistoryStore local(Local("pc1"));
    EXPECT_EQ(local.WaitingSummary().Count, 50);

    TPgHistoryStore server(uri);
    EXPECT_EQ(ForwardWaiting(local, server), 50);
    EXPECT_EQ(ServerUids(uri, "pc1"), LocalUids(Local("pc1")));
    EXPECT_EQ(local.WaitingSummary().Count, 0);
    // Sent once more (the answer to the last batch was lost): nothing changes.
    TSqliteDatabase(Local("pc1")).Execute("UPDATE readouts SET forwarded = 0");
    EXPECT_EQ(ForwardWaiting(local, server), 50);
    EXPECT_EQ(ServerUids(uri, "pc1"), LocalUids(Local("pc1")));
}

TEST_F(PlantStoreTest, ServerStoppedAndStartedDuringForwardingEverythingArrivesOnceInOrder)
{
    const std::string uri = server_.NewDatabase("restart");
    {
        TPgHistoryStore create(uri);
    }
    std::vector<std::string> log;
    std::mutex logMutex;
    {
        TBackgroundForwarder forwarder(
            Local("pc1"), uri,
            [&](const std::string& line) {
                std::lock_guard lock(logMutex);
                log.push_back(line);
            },
            std::chrono::seconds(1));
        for (int i = 0; i < 100; i += 10) {
            AddMany(Local("pc1"), "pc1", i, 10);
            forwarder.Wake();
        }
        server_.Stop("immediate");
        for (int i = 100; i < 200; i += 10) {
            AddMany(Local("pc1"), "pc1", i, 10);
            forwarder.Wake();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_GT(TSqliteHistoryStore(Local("pc1")).WaitingSummary().Count, 0);
        server_.Start();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (TSqliteHistoryStore(Local("pc1")).WaitingSummary().Count > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(TSqliteHistoryStore(Local("pc1")).WaitingSummary().Count, 0);
    EXPECT_EQ(ServerUids(uri, "pc1"), LocalUids(Local("pc1")));
    // The operator heard of the fault, naming the server, and of its end.
    bool fault = false;
    for (const auto& line : log)
        fault = fault || (line.find("not forwarded") != std::string::npos &&
                          line.find("127.0.0.1:" + std::to_string(server_.Port())) != std::string::npos);
    EXPECT_TRUE(fault);
    EXPECT_NE(log.back().find("forwarded"), std::string::npos);
}

TEST_F(PlantStoreTest, ANetworkCutIsGivenUpNamingTheServerAndEverythingArrivesOnceMended)
{
    const std::string uri = server_.NewDatabase("cut");
    {
        TPgHistoryStore create(uri);
    }
    TCutProxy proxy(server_.Port());
    // Short timeouts, as an operator may set them in the URI: a statement
    // ends on the server after 1 s, an answer is awaited 1 s longer.
    const std::string proxied = "postgresql://qx_admin@127.0.0.1:" + std::to_string(proxy.Port()) +
                                "/cut?connect_timeout=1&options=-c%20statement_timeout%3D1000";
    const std::string named = "127.0.0.1:" + std::to_string(proxy.Port()) + "/cut";
    const auto waiting = [&] { return TSqliteHistoryStore(Local("pc1")).WaitingSummary().Count; };
    const auto awaitNothingWaits = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (waiting() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    std::vector<std::string> log;
    std::mutex logMutex;
    const auto heard = [&](const std::string& what) {
        std::lock_guard lock(logMutex);
        for (const auto& line : log)
            if (line.find("not forwarded") != std::string::npos && line.find(named) != std::string::npos &&
                line.find(what) != std::string::npos)
                return true;
        return false;
    };
    TPgHistoryStore reader(proxied);
    {
        TBackgroundForwarder forwarder(
            Local("pc1"), proxied,
            [&](const std::string& line) {
                std::lock_guard lock(logMutex);
                log.push_back(line);
            },
            std::chrono::seconds(1));
        AddMany(Local("pc1"), "pc1", 0, 30);
        forwarder.Wake();
        awaitNothingWaits();
        ASSERT_EQ(waiting(), 0);

        proxy.Cut();
        for (int i = 30; i < 90; i += 10) {
            AddMany(Local("pc1"), "pc1", i, 10);
            forwarder.Wake();
        }
        // A reader on a connection made before the cut, and a reading
        // command that connects anew, are both given up instead of waiting
        // for ever.
        const auto start = std::chrono::steady_clock::now();
        try {
            reader.Units();
            ADD_FAILURE() << "read through the cut";
        } catch (const EHistory& e) {
            EXPECT_NE(std::string(e.what()).find("The server " + named), std::string::npos) << e.what();
        }
        const std::string command = std::string(QX_HISTORY_BINARY) + " --database '" + proxied + "' list 2>&1";
        FILE* list = ::popen(command.c_str(), "r");
        ASSERT_NE(list, nullptr);
        std::string said(4096, '\0');
        said.resize(std::fread(said.data(), 1, said.size(), list));
        EXPECT_EQ(WEXITSTATUS(::pclose(list)), 4) << said;
        EXPECT_NE(said.find("The server " + named + " cannot be reached"), std::string::npos) << said;
        EXPECT_NE(said.find("timeout expired"), std::string::npos) << said;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!(heard("no answer within 2 s") && heard("timeout")) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(heard("no answer within 2 s"));
        EXPECT_TRUE(heard("timeout"));
        EXPECT_EQ(waiting(), 60);

        proxy.Mend();
        awaitNothingWaits();
    }
    EXPECT_EQ(waiting(), 0);
    EXPECT_EQ(ServerUids(uri, "pc1"), LocalUids(Local("pc1")));
    std::lock_guard lock(logMutex);
    EXPECT_NE(log.back().find("forwarded"), std::string::npos) << log.back();
}

// A program closing while its forwarder awaits an answer through a cut (with
// the default timeouts, 35 s) ends at once; what was not forwarded waits and
// arrives with the next forwarder.
TEST_F(PlantStoreTest, AForwarderAwaitingACutServerEndsAtOnceAndLosesNothing)
{
    const std::string uri = server_.NewDatabase("closing");
    {
        TPgHistoryStore create(uri);
    }
    TCutProxy proxy(server_.Port());
    const std::string proxied = "postgresql://qx_admin@127.0.0.1:" + std::to_string(proxy.Port()) + "/closing";
    const auto waiting = [&] { return TSqliteHistoryStore(Local("pc1")).WaitingSummary().Count; };
    const auto awaitWaiting = [&](std::int64_t count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (waiting() != count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return waiting();
    };
    std::optional<TBackgroundForwarder> forwarder;
    forwarder.emplace(Local("pc1"), proxied, [](const std::string&) {});
    AddMany(Local("pc1"), "pc1", 0, 5);
    forwarder->Wake();
    ASSERT_EQ(awaitWaiting(0), 0);

    proxy.Cut();
    AddMany(Local("pc1"), "pc1", 5, 5);
    forwarder->Wake();
    // Its statements are on their way and unanswered.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto start = std::chrono::steady_clock::now();
    forwarder.reset();
    const auto closing = std::chrono::steady_clock::now() - start;
    EXPECT_LT(closing, std::chrono::seconds(10)) << "the forwarder waited for the server's answer timeout";
    EXPECT_EQ(waiting(), 5);

    proxy.Mend();
    TBackgroundForwarder next(Local("pc1"), proxied, [](const std::string&) {});
    EXPECT_EQ(awaitWaiting(0), 0);
    EXPECT_EQ(ServerUids(uri, "pc1"), LocalUids(Local("pc1")));
}

TEST_F(PlantStoreTest, TheServersDiskFullFailsNamingItAndEverythingArrivesOnceSpaceIsBack)
{
    const std::string uri = server_.NewDatabase("diskfull");
    {
        TPgHistoryStore create(uri);
    }
    // The server's files may grow to 20 MB; read-outs whose bytes do not
    // compress fill them. The loop ends at the first write that fails.
    server_.Stop();
    server_.Start(20 << 20);
    server_.Psql("diskfull",
                 "INSERT INTO units (name, named) VALUES ('filler', 0); "
                 "DO \\$\\$ BEGIN FOR i IN 1..20000 LOOP "
                 "INSERT INTO readout_versions (unit_id, uid, host, taken_at, taken_at_origin, source, recorded_at, "
                 "digest, file, cycles, overruns_frw, overruns_bkw, aborts, lock_angle, firmware, function, "
                 "angles, cycle_counts) SELECT u.id, 'filler-' || i, 'filler', i, 0, 0, i, i, "
                 "decode(string_agg(md5(random()::text), ''), 'hex'), 0, 0, 0, 0, 0, '', '', '', '' "
                 "FROM units u, generate_series(1, 256) GROUP BY u.id; END LOOP; "
                 "EXCEPTION WHEN OTHERS THEN RAISE NOTICE 'full'; END \\$\\$");

    std::mt19937 random(7);
    {
        TSqliteHistoryStore local(Local("pc1"));
        for (int i = 0; i < 40; ++i) {
            TNewReadout r = Readout("", "Line 1", 100 + i, 1'700'000'000 + i);
            for (int b = 0; b < 4096; ++b)
                r.Bytes += static_cast<char>(random());
            local.Add(r);
        }
    }
    TSqliteHistoryStore local(Local("pc1"));
    try {
        TPgHistoryStore server(uri);
        ForwardWaiting(local, server);
        ADD_FAILURE() << "forwarded onto a full disk";
    } catch (const EHistory& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("The server 127.0.0.1:" + std::to_string(server_.Port()) + "/diskfull"),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("File too large"), std::string::npos) << message;
    }
    EXPECT_EQ(local.WaitingSummary().Count, 40);
    EXPECT_TRUE(ServerUids(uri, "pc1").empty());

    server_.Stop();
    server_.Start();
    TPgHistoryStore server(uri);
    EXPECT_EQ(ForwardWaiting(local, server), 40);
    EXPECT_EQ(local.WaitingSummary().Count, 0);
    EXPECT_EQ(ServerUids(uri, "pc1"), LocalUids(Local("pc1")));
}

TEST_F(PlantStoreTest, TlsVerifyFullTakesTheRightCertificateAndRefusesAWrongOne)
{
    server_.NewDatabase("tls");
    server_.EnableTls();
    const std::string base = server_.Uri("tls") + "?sslmode=verify-full&sslrootcert=" + server_.Dir();
    TPgHistoryStore right(base + "/ca.pem", 3);
    EXPECT_EQ(right.Units().size(), 0u);
    EXPECT_EQ(server_.Psql("tls", "SELECT count(*) FROM pg_stat_ssl s JOIN pg_stat_activity a USING (pid)"
                                  " WHERE s.ssl AND a.application_name = 'quadrelix'"),
              "1\n");
    try {
        TPgHistoryStore wrong(base + "/wrong-ca.pem", 3);
        ADD_FAILURE() << "a certificate of another authority was taken";
    } catch (const EHistory& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("127.0.0.1:" + std::to_string(server_.Port()) + "/tls"), std::string::npos) << message;
        EXPECT_NE(message.find("certificate verify failed"), std::string::npos) << message;
    }
}

TEST_F(PlantStoreTest, TheShippedRolesForwardWithInsertAndSelectAndReadOnly)
{
    server_.Psql("postgres", "CREATE DATABASE quadrelix");
    server_.PsqlFile("quadrelix", QX_ROLES_SQL);
    const std::string pw = TPgServer::Password;
    server_.Psql("quadrelix", "ALTER ROLE quadrelix_owner PASSWORD '" + pw + "'; CREATE ROLE line3 LOGIN PASSWORD '" +
                                  pw + "' IN ROLE quadrelix_writer; CREATE ROLE maint LOGIN PASSWORD '" + pw +
                                  "' IN ROLE quadrelix_reader");
    const auto uri = [&](const std::string& role) {
        return "postgresql://" + role + "@127.0.0.1:" + std::to_string(server_.Port()) + "/quadrelix";
    };
    // A PC's role cannot make the tables, and says who can.
    try {
        TPgHistoryStore early(uri("line3"));
        ADD_FAILURE() << "a PC's role made the tables";
    } catch (const EHistory& e) {
        EXPECT_NE(std::string(e.what()).find("permission denied for schema quadrelix\nThe server holds no Quadrelix"
                                             " tables yet; the role that is to own them makes them once"),
                  std::string::npos)
            << e.what();
    }
    {
        TPgHistoryStore owner(uri("quadrelix_owner"));
    }
    // The tables the owner made have their rights without running the file again.
    EXPECT_EQ(server_.Psql("quadrelix", "SELECT tableowner FROM pg_tables WHERE tablename = 'readout_versions'"),
              "quadrelix_owner\n");

    AddMany(Local("pc1"), "pc1", 0, 5);
    TSqliteHistoryStore local(Local("pc1"));
    const auto denied = [](const std::function<void()>& change) {
        try {
            change();
        } catch (const EHistory& e) {
            const std::string why = e.what();
            return why.find("permission denied") != std::string::npos || why.find("must be owner") != std::string::npos;
        }
        return false;
    };
    {
        TPgHistoryStore writer(uri("line3"));
        EXPECT_EQ(ForwardWaiting(local, writer), 5);
        EXPECT_EQ(ForwardWaiting(local, writer), 0);
        // A service mark travels.
        EXPECT_TRUE(local.SetAfterService(local.Readouts({"Line 0"}).front().Id, true));
        EXPECT_EQ(ForwardWaiting(local, writer), 1);
        EXPECT_EQ(server_.Psql("quadrelix", "SELECT count(*) FROM quadrelix.readouts WHERE after_service = 1"), "1\n");
        // So does a read-out saved again: its new version in the old one's place.
        const std::int64_t unsaved = local.Readouts({"Line 1"}).front().Id;
        local.Replace(unsaved, Readout("pc1 read-out 1, saved", "Line 1", 101, 1'700'000'001, "pc1"));
        EXPECT_EQ(ForwardWaiting(local, writer), 1);
        EXPECT_EQ(server_.Psql("quadrelix", "SELECT convert_from(file, 'UTF8') FROM quadrelix.readouts"
                                            " WHERE location = 'Line 1' ORDER BY taken_at"),
                  "pc1 read-out 1, saved\npc1 read-out 4\n");
        EXPECT_EQ(server_.Psql("quadrelix", "SELECT count(*) FROM quadrelix.readout_versions"), "6\n");
        for (const char* change : {"UPDATE readout_versions SET after_service = 0", "DELETE FROM readout_versions",
                                   "DELETE FROM service_marks", "DELETE FROM units", "DROP VIEW readouts"})
            EXPECT_TRUE(denied([&] { writer.Database().Execute(change); })) << change;
    }
    TPgHistoryStore reader(uri("maint"));
    EXPECT_EQ(reader.Units().size(), 3u);
    EXPECT_EQ(Dump(reader), Dump(local));
    AddMany(Local("pc1"), "pc1", 5, 1);
    EXPECT_TRUE(denied([&] { ForwardWaiting(local, reader); }));
    EXPECT_EQ(local.WaitingSummary().Count, 1);
    EXPECT_TRUE(denied([&] { reader.Database().Execute("INSERT INTO units (name, named) VALUES ('x', 0)"); }));
}

TEST_F(PlantStoreTest, AnOlderServerIsUpgradedByItsOwnerOnlyAndKeepsItsTrends)
{
    const std::string uri = server_.NewDatabase("older");
    MakeOlderPlantSchema(uri, 4);
    // Read-outs with their angles and histograms, as the program of schema 4
    // kept them on a server.
    TSqliteHistoryStore local(Local("pc1"));
    KeepFixtureReadouts(local);
    {
        TPgDatabase db(uri);
        const auto unit = db.Prepare("INSERT INTO units (name, named) VALUES (?, ?) ON CONFLICT DO NOTHING");
        const auto insert = db.Prepare(
            "INSERT INTO readouts (unit_id, uid, location, port, host, taken_at, taken_at_origin, source, recorded_at,"
            " after_service, digest, file, cycles, overruns_frw, overruns_bkw, aborts, lock_angle, firmware,"
            " function, lamp_keys, angles, cycle_counts) SELECT id, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
            " ?, ?, ?, ?, ? FROM units WHERE name = ? AND named = ?");
        for (const auto& r : local.Stored(0, 100)) {
            unit->Bind(1, r.Unit.Name).Bind(2, r.Unit.Named).Run();
            insert->Bind(1, r.Uid)
                .Bind(2, r.Location)
                .Bind(3, r.Port)
                .Bind(4, r.Host)
                .Bind(5, r.TakenAt)
                .Bind(6, r.Origin)
                .Bind(7, r.Source)
                .Bind(8, r.RecordedAt)
                .Bind(9, r.AfterService)
                .Bind(10, r.Digest)
                .BindBlob(11, r.File)
                .Bind(12, r.Cycles)
                .Bind(13, r.OverrunsFrw)
                .Bind(14, r.OverrunsBkw)
                .Bind(15, r.Aborts)
                .Bind(16, r.LockAngle)
                .Bind(17, r.Firmware)
                .Bind(18, r.Function)
                .Bind(19, r.LampKeys)
                .BindBlob(20, r.Angles)
                .BindBlob(21, r.CycleCounts)
                .Bind(22, r.Unit.Name)
                .Bind(23, r.Unit.Named)
                .Run();
        }
        local.MarkForwarded(local.Stored(0, 100));
    }

    // A PC's role may not change the tables: it says what to do and leaves
    // them as they are.
    server_.Psql("older", "CREATE ROLE line9 LOGIN PASSWORD '" + std::string(TPgServer::Password) +
                              "'; GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA public TO line9");
    const std::string line9 = "postgresql://line9@127.0.0.1:" + std::to_string(server_.Port()) + "/older";
    try {
        TPgHistoryStore refused(line9);
        ADD_FAILURE() << "a PC's role upgraded the tables";
    } catch (const EHistory& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("must be owner"), std::string::npos) << message;
        EXPECT_NE(message.find("of schema 4 and this program needs 5"), std::string::npos) << message;
    }
    EXPECT_EQ(server_.Psql("older", "SELECT version FROM schema_version"), "4\n");

    TPgHistoryStore server(uri);
    EXPECT_EQ(server_.Psql("older", "SELECT version FROM schema_version"), "5\n");
    EXPECT_EQ(Dump(server), Dump(local));
    ExpectTrendsAsEachTrend(server);
    EXPECT_EQ(server_.Psql("older", "SELECT count(*) FROM readout_versions WHERE cycle_median IS NULL"), "0\n");

    // Read-outs kept before the upgrade take new versions and marks.
    const TReadoutRow first = local.Readouts({"Hall 2"}).front();
    EXPECT_TRUE(local.SetAfterService(first.Id, true));
    EXPECT_EQ(ForwardWaiting(local, server), 1);
    EXPECT_EQ(Dump(server), Dump(local));
}

}  // namespace
