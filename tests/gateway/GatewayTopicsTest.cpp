// The gateway's topics: names and prefix judged by libmosquitto's checks,
// commands matched by its matcher, and the pauses between tries.
#include <gtest/gtest.h>

#include <set>

#include "gateway/Gateway.h"

namespace {

// Each case must either pass CheckGatewayUnits (Refusal is nullptr) or throw an EGatewayConfig
// whose message contains Refusal. Matching a fragment with find lets a case pin only the part that
// matters. In the long case, the 65500-byte prefix, a '/' and a 40-byte name already make 65541
// bytes, which is over 65535 before any leaf is added.
TEST(GatewayUnits, NamesAndPrefixMustMakeTopicsTheBrokerTakes)
{
    const struct {
        std::string Prefix;
        std::string Inventory;
        std::vector<std::string> Watch;
        const char* Refusal;  // nullptr: taken
    } cases[] = {
        {"plant/hall3", "press1;COM3\npress2;tcp://h:4001;Hall 3\n", {"press2"}, nullptr},
        {"plant",
         "Presse-\xc3\x9c"
         "ber 1;COM3\nhall 3 press;COM4\n",
         {},
         nullptr},
        {"plant", "press+1;COM3\n", {}, "units.txt:1: the unit name 'press+1' cannot be a topic level: MQTT wildcards"},
        {"plant", "# plant\nhall+3;COM3\n", {}, "units.txt:2: the unit name 'hall+3' cannot be a topic level"},
        {"plant", "gateway;COM3\n", {}, "'gateway' is the gateway's own topic level"},
        {"plant", "press\xc2\x85;COM3\n", {}, "'press\xc2\x85' cannot be a topic level: it is not valid UTF-8"},
        {std::string(65500, 'p'), std::string(40, 'u') + ";COM3\n", {}, "nor a topic over 65535 bytes"},
        {"plant\xffhall",
         "press1;COM3\n",
         {},
         "the prefix 'plant\xffhall' cannot begin a topic: it is not valid UTF-8"},
        {"$SYS/plant", "press1;COM3\n", {}, "topics that start with '$' are the broker's own"},
        {"plant", "press1;COM3\n", {"press9"}, "the unit 'press9' is not in the inventory units.txt"},
    };
    for (const auto& c : cases) {
        // The trace shows the inventory rather than the prefix, so the 65500-byte prefix never
        // floods the output. substr(0, 40) keeps it to one short line.
        SCOPED_TRACE(c.Inventory.substr(0, 40));
        TGatewayConfig config;
        config.Prefix = c.Prefix;
        config.Inventory = "units.txt";
        config.Watch = c.Watch;
        try {
            // The try covers ParseInventory as well as CheckGatewayUnits, so a refusal from either
            // is checked the same way.
            CheckGatewayUnits(config, ParseInventory(c.Inventory));
            EXPECT_EQ(c.Refusal, nullptr);
        } catch (const EGatewayConfig& e) {
            // ASSERT_NE returns from the whole test, so an unexpected refusal also skips the
            // remaining cases. The message is printed with it.
            ASSERT_NE(c.Refusal, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.Refusal), std::string::npos) << e.what();
        }
    }
}

TEST(GatewayTopics, EveryTopicComesFromThePrefixAndCommandsAreMatchedByLibmosquitto)
{
    // Every topic is the prefix, then a level, then a leaf. The prefix may hold spaces and several
    // levels. The gateway's own state sits under the 'gateway' level, which units may not use.
    const TGatewayTopics topics("plant/hall 3");
    EXPECT_EQ(topics.State(), "plant/hall 3/gateway/state");
    EXPECT_EQ(topics.Unit("press1", TGatewayTopics::TLeaf::Readout), "plant/hall 3/press1/readout");
    EXPECT_EQ(topics.Unit("press1", TGatewayTopics::TLeaf::Health), "plant/hall 3/press1/health");
    EXPECT_EQ(topics.Unit("press1", TGatewayTopics::TLeaf::Availability), "plant/hall 3/press1/availability");
    EXPECT_EQ(topics.Unit("press1", TGatewayTopics::TLeaf::Angle), "plant/hall 3/press1/angle");

    // CommandUnit yields the unit of a topic shaped prefix/unit/set/readout, and nullopt
    // otherwise. A two-level name, an extra trailing level, another prefix, a non-command leaf, or
    // the prefix not at the start all give nullopt. An empty level still matches and yields an
    // empty name.
    const struct {
        const char* Topic;
        std::optional<std::string> Unit;
    } cases[] = {
        {"plant/hall 3/press1/set/readout", "press1"},
        {"plant/hall 3/Presse-\xc3\x9c"
         "ber/set/readout",
         "Presse-\xc3\x9c"
         "ber"},
        {"plant/hall 3//set/readout", ""},  // + takes an empty level: refused as an unknown unit
        {"plant/hall 3/a/b/set/readout", std::nullopt},
        {"plant/hall 3/press1/set/readout/now", std::nullopt},
        {"plant/hall 4/press1/set/readout", std::nullopt},
        {"plant/hall 3/press1/readout", std::nullopt},
        {"other/plant/hall 3/press1/set/readout", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Topic);
        EXPECT_EQ(topics.CommandUnit(c.Topic), c.Unit);
    }
    // The inventory refuses such a name already (it names a file too); the
    // topics would still not take it.
    EXPECT_NE(topics.NameProblem("hall3/press1").find("'/' would split it"), std::string::npos);
}

// With a first step of 500 ms and a cap of 4000 ms, the expected steps are 500, 1000, 2000, then
// 4000 for the remaining tries. Each pause must lie in [step/2, step], e.g. 1000 to 2000 on the
// third try.
TEST(ReconnectPause, StaysBetweenHalfAndAllOfEachStepUpToTheCapAndSpreads)
{
    using std::chrono::milliseconds;
    // Holds the first pause of each of the 50 seeds. More than 10 distinct values shows that the
    // seed spreads gateways apart.
    std::set<long long> firsts;
    for (std::uint32_t seed = 1; seed <= 50; ++seed) {
        TReconnectPause pause(milliseconds(500), milliseconds(4000), seed);
        long long step = 500;
        for (int i = 0; i < 8; ++i) {
            const long long p = pause.Next().count();
            EXPECT_GE(p, step / 2) << "seed " << seed << " try " << i;
            EXPECT_LE(p, step) << "seed " << seed << " try " << i;
            if (i == 0)
                firsts.insert(p);
            step = std::min(step * 2, 4000LL);
        }
        // Reset returns to the first step, so the next pause is at most 500 ms again.
        pause.Reset();
        EXPECT_LE(pause.Next().count(), 500) << "a reconnect starts small again";
    }
    EXPECT_GT(firsts.size(), 10u) << "gateways that lost one broker must not return in step";
}

}  // namespace
