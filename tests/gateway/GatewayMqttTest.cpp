// The gateway's engine against a real mosquitto broker: every topic, the
// read-out command, an outage of the broker, TLS with a password.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "GatewayFixture.h"

using namespace std::chrono_literals;

namespace {

// The broker binary is looked for only at this fixed path, and SetUp skips every test of the
// fixture when it is absent.
constexpr char kBroker[] = "/usr/sbin/mosquitto";

class GatewayMqtt : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveProgram(kBroker))
            GTEST_SKIP() << "mosquitto is not installed (scripts/install-deps installs it)";
    }

    // Every gateway under test shares this client id and topic prefix; the TLS and kill tests
    // replace the client id so that their gateways don't collide.
    TGatewayConfig Config(const TBroker& broker) const
    {
        TGatewayConfig c;
        c.Broker = ParseBroker(broker.Url());
        c.ClientId = "gw-under-test";
        c.Prefix = "plant/hall3";
        return c;
    }

    // Collects the readoutId of each message in arrival order, so that order and repeats can be
    // checked afterwards.
    static std::vector<long long> Ids(const std::vector<TReceived>& messages)
    {
        std::vector<long long> ids;
        for (auto& m : messages)
            ids.push_back(JsonInt(m.Payload, "readoutId"));
        return ids;
    }

    // A fresh temporary directory, scripted reader, recording history and captured log for each
    // test, shared between the gateway and the assertions.
    TTempDir dir_;
    TScriptedReader reader_;
    TRecordingHistory history_;
    TCapturedLog log_;
};

// One unit on a COM port and one on a serial-server address; tests that need a single unit take
// the first.
const std::vector<TInventoryUnit> kTwoUnits = {{"press1", "COM3", "Hall 3 press 1", "", 1, 0},
                                               {"press2", "tcp://10.0.0.7:4001", "Hall 3 press 2", "", 2, 0}};

TEST_F(GatewayMqtt, EveryTopicForTwoUnitsAndTheirRetainedCopies)
{
    TBroker broker(dir_, {});
    ASSERT_TRUE(broker.Start()) << broker.Log();
    TSubscriber live(broker, {});
    ASSERT_TRUE(live.Connect("plant/hall3/#"));

    TGatewayConfig config = Config(broker);
    // Only press1 is watched, so only press1 may publish angles.
    config.Watch = {"press1"};
    TRunningGateway gateway(config, kTwoUnits, reader_, history_, dir_.File("history.sqlite"), "", log_);

    const std::string p = "plant/hall3/";
    // Waits until both units have published a readout, a health verdict and an availability, and
    // the watched unit at least five angles.
    ASSERT_TRUE(live.WaitFor([&](const std::vector<TReceived>& all) {
        for (const char* t : {"press1/readout", "press2/readout", "press1/health", "press2/health",
                              "press1/availability", "press2/availability"})
            if (CountOn(all, p + t) == 0)
                return false;
        return CountOn(all, p + "press1/angle") >= 5;
    })) << log_.Text();

    ASSERT_FALSE(live.On(p + "gateway/state").empty());
    EXPECT_EQ(live.On(p + "gateway/state").back().Payload, "online");
    for (const std::string unit : {"press1", "press2"}) {
        SCOPED_TRACE(unit);
        const TReceived readout = live.On(p + unit + "/readout").front();
        EXPECT_GT(JsonInt(readout.Payload, "readoutId"), 0);
        EXPECT_EQ(readout.Payload.find('\n'), std::string::npos) << "one message, one line";
        EXPECT_NE(readout.Payload.find("\"name\":\"" + unit + "\""), std::string::npos) << readout.Payload;
        EXPECT_NE(readout.Payload.find("\"outcome\":\"succeeded\""), std::string::npos);
        const auto firmware = readout.Payload.find("\"firmware_revision\"");
        ASSERT_NE(firmware, std::string::npos) << readout.Payload;
        // The first "text" key after "firmware_revision" must be the one holding "V" plus the unit
        // name: when the two finds agree, no other text sits between them.
        EXPECT_EQ(readout.Payload.find("\"text\":\"V" + unit + "\"", firmware),
                  readout.Payload.find("\"text\"", firmware));
        const TReceived health = live.On(p + unit + "/health").front();
        // The health verdict carries the readoutId of the read-out it judges.
        EXPECT_EQ(JsonInt(health.Payload, "readoutId"), JsonInt(readout.Payload, "readoutId"));
        EXPECT_NE(health.Payload.find("\"health\":\"pass\""), std::string::npos) << health.Payload;
        EXPECT_EQ(health.Payload.find('\n'), std::string::npos);
        EXPECT_EQ(live.On(p + unit + "/availability").front().Payload, "online");
    }
    EXPECT_TRUE(live.On(p + "press2/angle").empty()) << "press2 is not watched";
    // Ten a second at most: in any second of the watch, no more than 10 (and one of jitter).
    const auto angles = live.On(p + "press1/angle");
    // Messages i-11 to i are 12 messages. When they span at least one second, no one-second window
    // holds more than 11, which is ten plus one of jitter. For example, 12 angles within 900 ms
    // fail at i = 11.
    for (std::size_t i = 11; i < angles.size(); ++i)
        EXPECT_GE(angles[i].At - angles[i - 11].At, 1000ms) << "message " << i;
    // A comma in the angle payload would mean a list or a decimal comma, not a single plain value.
    EXPECT_EQ(angles.front().Payload.find(','), std::string::npos) << angles.front().Payload;

    // A newcomer gets the retained topics, and no angle: those are not retained.
    TSubscriber late(broker, {"late-subscriber"});
    ASSERT_TRUE(late.Connect("plant/hall3/#"));
    // Seven retained topics are expected. The pause then gives any further, non-retained arrival
    // time to show up before the set is compared.
    ASSERT_TRUE(late.WaitFor([](const std::vector<TReceived>& all) { return all.size() >= 7; }));
    std::this_thread::sleep_for(300ms);
    std::set<std::string> retained;
    for (auto& m : late.Messages())
        if (m.Retained)
            retained.insert(m.Topic);
    EXPECT_EQ(retained, (std::set<std::string>{p + "gateway/state", p + "press1/readout", p + "press2/readout",
                                               p + "press1/health", p + "press2/health", p + "press1/availability",
                                               p + "press2/availability"}));
    // Zero overlaps: the watch and the read-outs never used the reader at the same time.
    EXPECT_EQ(reader_.Overlaps(), 0);
}

TEST_F(GatewayMqtt, ReadoutCommandStartsOneNowAndPausesTheWatch)
{
    TBroker broker(dir_, {});
    ASSERT_TRUE(broker.Start()) << broker.Log();
    TSubscriber live(broker, {});
    ASSERT_TRUE(live.Connect("plant/hall3/+/readout"));
    // A command someone left retained would start a read-out at every
    // reconnect: the gateway ignores it, with a reason.
    TSubscriber commander(broker, {"commander"});
    ASSERT_TRUE(commander.Connect("nothing/here"));
    ASSERT_TRUE(commander.Publish("plant/hall3/press2/set/readout", "now", true));

    TGatewayConfig config = Config(broker);
    config.Watch = {"press1"};
    reader_.ReadoutTime = 300ms;  // long enough for the watch to want the port meanwhile
    TRunningGateway gateway(config, kTwoUnits, reader_, history_, dir_.File("history.sqlite"), "", log_);
    ASSERT_TRUE(live.WaitForCount("plant/hall3/press1/readout", 1));
    ASSERT_TRUE(live.WaitForCount("plant/hall3/press2/readout", 1));
    EXPECT_TRUE(log_.WaitFor("press2: a retained read-out command is ignored")) << log_.Text();

    // A live command with an empty payload is honoured, so the payload's content is not what
    // triggers the read-out.
    ASSERT_TRUE(commander.Publish("plant/hall3/press1/set/readout", ""));
    ASSERT_TRUE(live.WaitForCount("plant/hall3/press1/readout", 2)) << log_.Text();
    const auto ids = Ids(live.On("plant/hall3/press1/readout"));
    // The commanded read-out is a new one, with a larger id than the start-up read-out.
    EXPECT_GT(ids[1], ids[0]);
    EXPECT_GT(reader_.Angles("press1"), 0);
    EXPECT_EQ(reader_.Overlaps(), 0) << "a read-out and the watch shared the port";

    const int press1Before = reader_.Readouts("press1");
    // A command for a unit that is not in the inventory is refused and starts no read-out on any
    // unit.
    ASSERT_TRUE(commander.Publish("plant/hall3/press9/set/readout", ""));
    EXPECT_TRUE(log_.WaitFor("read-out command for unknown unit 'press9' refused")) << log_.Text();
    EXPECT_EQ(reader_.Readouts("press2"), 1) << "only the unit named is read out";
    EXPECT_EQ(reader_.Readouts("press1"), press1Before) << "an unknown unit is no other unit";
    commander.Publish("plant/hall3/press2/set/readout", "", true);  // the broker forgets it
}

// Read-outs at a time of day that passed an hour ago: a start reads only the
// unit never read out and the one that missed it, once each; a command still
// reads out the unit that had its read-out.
TEST_F(GatewayMqtt, AtTimesOfDayAStartReadsOnlyTheUnitsThatMissedOne)
{
    TBroker broker(dir_, {});
    ASSERT_TRUE(broker.Start()) << broker.Log();
    TSubscriber live(broker, {});
    ASSERT_TRUE(live.Connect("plant/hall3/+/readout"));

    // The scheduled time is the local hour and minute of one hour ago, so today's slot has already
    // passed when the gateway starts.
    const std::time_t now = std::time(nullptr);
    const std::time_t hourAgo = now - 3600;
    std::tm local{};
    localtime_r(&hourAgo, &local);
    TGatewayConfig config = Config(broker);
    config.At = {{local.tm_hour, local.tm_min}};
    const std::vector<TInventoryUnit> units = {
        {"fresh", "COM3", "", "", 1, 0}, {"stale", "COM4", "", "", 2, 0}, {"new", "COM5", "", "", 3, 0}};
    // Last read-out times: "fresh" ten minutes ago (after the slot), "stale" two days ago (before
    // it), and "new" none. So a start reads out stale and new, which is the 2 the log line below
    // expects.
    TRunningGateway gateway(config, units, reader_, history_, dir_.File("history.sqlite"), "", log_,
                            {{"fresh", now - 600}, {"stale", now - 2 * 86400}});

    EXPECT_TRUE(log_.WaitFor("unit(s) read out now")) << log_.Text();
    EXPECT_NE(log_.Text().find("read-outs at " + TimesOfDayText(config.At) + " local time; 2 unit(s) read out now"),
              std::string::npos)
        << log_.Text();
    ASSERT_TRUE(live.WaitForCount("plant/hall3/stale/readout", 1)) << log_.Text();
    ASSERT_TRUE(live.WaitForCount("plant/hall3/new/readout", 1)) << log_.Text();
    // A command still reads out "fresh"; the start and the command together leave stale and new at
    // exactly one read-out each.
    EXPECT_EQ(reader_.Readouts("fresh"), 0) << "read out after the time passed: not again at a start";

    TSubscriber commander(broker, {"commander"});
    ASSERT_TRUE(commander.Connect("nothing/here"));
    ASSERT_TRUE(commander.Publish("plant/hall3/fresh/set/readout", ""));
    ASSERT_TRUE(live.WaitForCount("plant/hall3/fresh/readout", 1)) << log_.Text();
    EXPECT_EQ(reader_.Readouts("stale"), 1) << "read out once, then at tomorrow's time";
    EXPECT_EQ(reader_.Readouts("new"), 1);
}

TEST_F(GatewayMqtt, FailedReadoutsMakeTheUnitOfflineAndUnrecordedOnesAreNotPublished)
{
    TBroker broker(dir_, {});
    ASSERT_TRUE(broker.Start()) << broker.Log();
    TSubscriber live(broker, {});
    ASSERT_TRUE(live.Connect("plant/hall3/#"));
    // Every read-out of press2 fails, so press2 goes offline and publishes neither a readout nor a
    // health verdict.
    reader_.Failing = {"press2"};
    TRunningGateway gateway(Config(broker), kTwoUnits, reader_, history_, dir_.File("history.sqlite"), "", log_);
    ASSERT_TRUE(live.WaitForCount("plant/hall3/press2/availability", 1));
    ASSERT_TRUE(live.WaitForCount("plant/hall3/press1/availability", 1));
    EXPECT_EQ(live.On("plant/hall3/press2/availability").front().Payload, "offline");
    EXPECT_TRUE(live.On("plant/hall3/press2/readout").empty());
    EXPECT_TRUE(live.On("plant/hall3/press2/health").empty());
    EXPECT_TRUE(log_.WaitFor("press2: read-out failed: Cannot open COM-Port! no such device")) << log_.Text();

    // The history refuses: nothing of that read-out reaches the broker.
    history_.Refuse = true;
    TSubscriber commander(broker, {"commander"});
    ASSERT_TRUE(commander.Connect("nothing/here"));
    ASSERT_TRUE(commander.Publish("plant/hall3/press1/set/readout", ""));
    EXPECT_TRUE(log_.WaitFor("press1: the read-out could not be recorded and is not published")) << log_.Text();
    // The pause gives any message that should not exist time to arrive before the counts are
    // checked.
    std::this_thread::sleep_for(300ms);
    // Still only the start-up read-out and availability: the refused read-out added nothing.
    EXPECT_EQ(live.On("plant/hall3/press1/readout").size(), 1u);
    EXPECT_EQ(live.On("plant/hall3/press1/availability").size(), 1u);
}

TEST_F(GatewayMqtt, BrokerOutageReadoutsArriveOnceEachInOrder)
{
    // A persistent broker keeps sessions and their queued messages across its own restart.
    TBroker broker(dir_, {.Persistent = true});
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // A session the broker keeps: what the gateway sends before we are back
    // waits for us.
    TSubscriber live(broker, {.ClientId = "outage-watcher", .CleanSession = false});
    ASSERT_TRUE(live.Connect("plant/hall3/#"));
    TGatewayConfig config = Config(broker);
    // A one-second interval, so that read-outs pile up while the broker is away.
    config.Interval = 1s;
    const std::vector<TInventoryUnit> one = {kTwoUnits[0]};
    TRunningGateway gateway(config, one, reader_, history_, dir_.File("history.sqlite"), "", log_);
    ASSERT_TRUE(live.WaitForCount("plant/hall3/press1/readout", 1)) << log_.Text();
    // The outage starts after the first read-out was acknowledged both ways:
    // by the broker to the gateway and by us to the broker.
    const auto waitAck = std::chrono::steady_clock::now() + 10s;
    // Polls for up to 10 s until the outbox is empty; the name and the message at the end of the
    // test show that pending means not yet acknowledged by the broker.
    while (gateway.Outbox().PendingCount() > 0 && std::chrono::steady_clock::now() < waitAck)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(gateway.Outbox().PendingCount(), 0) << log_.Text();
    ASSERT_TRUE(live.Settle());

    broker.Stop();
    ASSERT_TRUE(log_.WaitFor("lost the broker")) << log_.Text();
    const std::size_t keptBefore = history_.Kept().size();
    const auto waitEnd = std::chrono::steady_clock::now() + 20s;
    // Waits up to 20 s for three more read-outs to be recorded during the outage.
    while (history_.Kept().size() < keptBefore + 3 && std::chrono::steady_clock::now() < waitEnd)
        std::this_thread::sleep_for(50ms);
    ASSERT_GE(history_.Kept().size(), keptBefore + 3) << "read-outs go on while the broker is away";
    const std::size_t statesBefore = live.On("plant/hall3/gateway/state").size();
    // Nothing can acknowledge them while the broker is down, so they stay pending in the outbox.
    EXPECT_GT(gateway.Outbox().PendingCount(), 0);

    ASSERT_TRUE(broker.Start()) << broker.Log();
    // After the restart, waits up to 30 s for all read-outs kept so far plus a new gateway state
    // message.
    ASSERT_TRUE(live.WaitFor(
        [&](const std::vector<TReceived>& all) {
            return CountOn(all, "plant/hall3/press1/readout") >= keptBefore + 3 &&
                   CountOn(all, "plant/hall3/gateway/state") > statesBefore;
        },
        30s))
        << log_.Text() << broker.Log();
    gateway.Stop();
    EXPECT_EQ(live.On("plant/hall3/gateway/state").back().Payload, "offline") << "said goodbye on stop";

    // The read-outs made while the broker was away, and those after: each
    // once, oldest first, none missing. What the broker had acknowledged
    // long before it stopped does not come again: it kept the gateway's
    // session, so the gateway sends no retained copy. (One in flight at the
    // very moment of the outage might: QoS 1 to a kept session.)
    const auto ids = Ids(live.On("plant/hall3/press1/readout"));
    // Read-out 1 was acknowledged before the outage and must appear exactly once.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 1LL), 1) << "the first read-out came again";
    std::vector<long long> meanwhile;
    // This relies on ids counting from 1 in the history's order, so the ids up to keptBefore are
    // those made before the outage. For example, with keptBefore = 2, the ids 3, 4, 5, ... must
    // follow one another without gaps.
    for (long long id : ids)
        if (id > static_cast<long long>(keptBefore))
            meanwhile.push_back(id);
    ASSERT_GE(meanwhile.size(), 3u);
    EXPECT_EQ(meanwhile.front(), static_cast<long long>(keptBefore) + 1);
    for (std::size_t i = 1; i < meanwhile.size(); ++i)
        EXPECT_EQ(meanwhile[i], meanwhile[i - 1] + 1) << "at " << i;
    EXPECT_EQ(gateway.Outbox().PendingCount(), 0) << "every acknowledged message leaves the outbox";
}

// A broker restarted without persistence has lost the retained topics and
// our session: it says so at the connect, and the gateway publishes the last
// acknowledged copies again (the same read-out, not a new one).
TEST_F(GatewayMqtt, ABrokerThatLostItsStoreGetsTheRetainedTopicsAgain)
{
    TBroker broker(dir_, {});
    ASSERT_TRUE(broker.Start()) << broker.Log();
    TSubscriber first(broker, {});
    ASSERT_TRUE(first.Connect("plant/hall3/press1/readout"));
    TRunningGateway gateway(Config(broker), {kTwoUnits[0]}, reader_, history_, dir_.File("history.sqlite"), "", log_);
    ASSERT_TRUE(first.WaitForCount("plant/hall3/press1/readout", 1)) << log_.Text();
    const long long id = JsonInt(first.On("plant/hall3/press1/readout").front().Payload, "readoutId");
    first.Disconnect();
    // All three acknowledged: each is a retained copy to repeat, none in flight.
    for (int i = 0; i < 300 && gateway.Outbox().PendingCount() > 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(gateway.Outbox().PendingCount(), 0);

    broker.Stop();
    ASSERT_TRUE(log_.WaitFor("lost the broker")) << log_.Text();
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // Three republished messages: the readout, health and availability of the one unit, as the
    // comment above says.
    EXPECT_TRUE(log_.WaitFor("the broker had no session of ours: 3 retained message(s) published again"))
        << log_.Text();
    TSubscriber late(broker, {"late-subscriber"});
    ASSERT_TRUE(late.Connect("plant/hall3/#"));
    ASSERT_TRUE(late.WaitFor([](const std::vector<TReceived>& all) {
        return CountOn(all, "plant/hall3/press1/readout") > 0 && CountOn(all, "plant/hall3/press1/health") > 0 &&
               CountOn(all, "plant/hall3/press1/availability") > 0;
    })) << log_.Text();
    // The same readoutId shows that the republished message is a copy of the old read-out.
    EXPECT_EQ(JsonInt(late.On("plant/hall3/press1/readout").front().Payload, "readoutId"), id);
    // Kept retained by the broker again, for whoever comes next.
    TSubscriber later(broker, {"later-subscriber"});
    ASSERT_TRUE(later.Connect("plant/hall3/press1/readout"));
    ASSERT_TRUE(later.WaitForCount("plant/hall3/press1/readout", 1));
    // The Retained flag shows that the broker stored the copy again.
    EXPECT_TRUE(later.Messages().front().Retained);
    EXPECT_EQ(JsonInt(later.Messages().front().Payload, "readoutId"), id);
    EXPECT_EQ(reader_.Readouts("press1"), 1) << "the copy is the read-out there was, not a new one";
}

// A name in UTF-8 beyond ASCII is a topic level like any other, for the
// messages and for a command.
TEST_F(GatewayMqtt, AUnitNamedInUtf8IsPublishedAndCommanded)
{
    // The literal is split because b and e are hex digits: written as one literal, the \x escape
    // would swallow the following "be".
    const std::string name = "Presse-\xc3\x9c"
                             "ber 1";
    TBroker broker(dir_, {});
    ASSERT_TRUE(broker.Start()) << broker.Log();
    TSubscriber live(broker, {});
    ASSERT_TRUE(live.Connect("plant/hall3/+/readout"));
    TGatewayConfig config = Config(broker);
    const std::vector<TInventoryUnit> units = {{name, "COM3", "Hall 3", "", 1, 0}};
    // The non-ASCII name must pass the gateway's unit checks before the gateway runs.
    ASSERT_NO_THROW(CheckGatewayUnits(config, units));
    TRunningGateway gateway(config, units, reader_, history_, dir_.File("history.sqlite"), "", log_);
    const std::string topic = "plant/hall3/" + name + "/readout";
    ASSERT_TRUE(live.WaitForCount(topic, 1)) << log_.Text();
    TSubscriber commander(broker, {"commander"});
    ASSERT_TRUE(commander.Connect("nothing/here"));
    ASSERT_TRUE(commander.Publish("plant/hall3/" + name + "/set/readout", ""));
    EXPECT_TRUE(live.WaitForCount(topic, 2)) << log_.Text();
}

TEST_F(GatewayMqtt, ABrokerThatIsNotThereAtStartIsTriedAgain)
{
    TBroker broker(dir_, {});
    // The gateway starts before the broker, so its first connect fails and must be retried.
    TRunningGateway gateway(Config(broker), {kTwoUnits[0]}, reader_, history_, dir_.File("history.sqlite"), "", log_);
    ASSERT_TRUE(log_.WaitFor("cannot reach the broker")) << log_.Text();
    ASSERT_TRUE(broker.Start()) << broker.Log();
    TSubscriber live(broker, {});
    ASSERT_TRUE(live.Connect("plant/hall3/#"));
    // The read-out made meanwhile arrives: retained, since it came before us.
    EXPECT_TRUE(live.WaitForCount("plant/hall3/press1/readout", 1, 20s)) << log_.Text();
    EXPECT_TRUE(log_.WaitFor("connected to the broker"));
}

// One login attempt: the password given to the gateway and whether the broker should accept it.
struct TLoginCase {
    const char* Name;
    const char* Password;
    bool Accepted;
};

TEST_F(GatewayMqtt, TlsWithPasswordAndAWrongPasswordRefusedClearly)
{
    if (!HaveProgram("/usr/bin/openssl"))
        GTEST_SKIP() << "openssl is not installed";
    TBroker broker(dir_, {.Tls = true, .User = "gateway", .Password = "right horse"});
    ASSERT_TRUE(broker.Start()) << broker.Log();
    TSubscriber live(
        broker, {.ClientId = "tls-watcher", .User = "gateway", .Password = "right horse", .CaFile = broker.CaFile()});
    ASSERT_TRUE(live.Connect("plant/hall3/#")) << broker.Log();

    const TLoginCase cases[] = {{"right", "right horse", true}, {"wrong", "wrong horse", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets its own log, client id and database file, so that one case's results
        // can't satisfy the other.
        TCapturedLog log;
        // Drops the messages of the previous case.
        live.Clear();
        TGatewayConfig config = Config(broker);
        config.ClientId = std::string("gw-") + c.Name;
        config.User = "gateway";
        config.CaFile = broker.CaFile();
        TRunningGateway gateway(config, {kTwoUnits[0]}, reader_, history_, dir_.File(std::string(c.Name) + ".sqlite"),
                                c.Password, log);
        if (c.Accepted) {
            EXPECT_TRUE(live.WaitForCount("plant/hall3/press1/readout", 1)) << log.Text() << broker.Log();
            EXPECT_TRUE(log.WaitFor("connected to the broker"));
        } else {
            EXPECT_TRUE(log.WaitFor("the broker refused the connection")) << log.Text();
            EXPECT_TRUE(log.WaitFor("check user and password-file")) << log.Text();
            // A short 500 ms wait is enough for a check that must stay false.
            EXPECT_FALSE(log.WaitFor("connected to the broker", 500ms));
        }
    }
}

}  // namespace

namespace {

TEST_F(GatewayMqtt, LastWillWhenTheGatewayIsKilled)
{
    TBroker broker(dir_, {});
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // The gateway in a process of its own, forked before this test starts a
    // thread, so the child holds no lock another thread had.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child builds the gateway and then blocks in pause() forever, so it never returns into
    // the test framework.
    if (child == 0) {
        TCapturedLog log;
        TGatewayConfig config = Config(broker);
        config.ClientId = "gw-to-be-killed";
        TRunningGateway gateway(config, {kTwoUnits[0]}, reader_, history_, dir_.File("killed.sqlite"), "", log);
        for (;;)
            pause();  // until SIGKILL
    }
    // Kills and reaps the child on every way out of the test, including an ASSERT that returns
    // early.
    struct TReap {
        pid_t Pid;
        ~TReap()
        {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
    } reap{child};

    TSubscriber live(broker, {});
    ASSERT_TRUE(live.Connect("plant/hall3/gateway/state"));
    ASSERT_TRUE(live.WaitFor([](const std::vector<TReceived>& all) {
        return !all.empty() && all.back().Payload == "online";
    })) << broker.Log();
    ASSERT_TRUE(live.WaitForCount("plant/hall3/gateway/state", 1));
    // Counts the messages received so far, so that the next message is known to come after the
    // kill.
    const std::size_t before = live.Messages().size();

    // SIGKILL gives the gateway no chance to publish "offline" itself; any such message must be
    // the last will the broker sends.
    ASSERT_EQ(kill(child, SIGKILL), 0);
    ASSERT_TRUE(live.WaitFor([before](const std::vector<TReceived>& all) { return all.size() > before; }))
        << "no last will within the wait";
    EXPECT_EQ(live.Messages().back().Payload, "offline");
    // And it stays: a newcomer is told the gateway is offline.
    TSubscriber late(broker, {"late-subscriber"});
    ASSERT_TRUE(late.Connect("plant/hall3/gateway/state"));
    ASSERT_TRUE(late.WaitForCount("plant/hall3/gateway/state", 1));
    EXPECT_EQ(late.Messages().front().Payload, "offline");
    EXPECT_TRUE(late.Messages().front().Retained);
}

}  // namespace
