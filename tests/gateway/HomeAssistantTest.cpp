// Home Assistant's discovery through a real broker: each configuration holds
// the fields Home Assistant documents for its components, its templates read
// the values from what the gateway publishes, Home Assistant's "online" has
// it published again, and a unit gone from the inventory is emptied.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "GatewayFixture.h"
#include "gateway/HomeAssistant.h"
#include "publish/UnitJson.h"

using namespace std::chrono_literals;

namespace {

constexpr char kBroker[] = "/usr/sbin/mosquitto";
constexpr char kPrefix[] = "plant/hall3";

const std::vector<TInventoryUnit> kUnits = {{"press1", "COM3", "Hall 3 press 1", "", 1, 0},
                                            {"press2", "tcp://10.0.0.7:4001", "Hall 3 press 2", "", 2, 0},
                                            {"Presse Süd", "COM5", "", "", 3, 0}};

std::string Quoted(const std::string& text) { return JsonQuoted(text); }

// A JSON object of already written values.
std::string Object(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string out = "{";
    for (const auto& [key, value] : members)
        out += (out.size() > 1 ? "," : "") + Quoted(key) + ":" + value;
    return out + "}";
}

class HomeAssistant : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveProgram(kBroker))
            GTEST_SKIP() << "mosquitto is not installed (scripts/install-deps installs it)";
    }

    TGatewayConfig Config(const TBroker& broker) const
    {
        TGatewayConfig c;
        c.Broker = ParseBroker(broker.Url());
        c.ClientId = "gw-under-test";
        c.Prefix = kPrefix;
        c.HomeAssistant = true;
        return c;
    }

    // check-discovery.py's verdict: 0 as expected, 1 not, 77 without python3-jsonschema.
    int Check(const std::string& config, const std::string& states, const std::string& expect) const
    {
        std::ofstream(dir_.File("config.json"), std::ios::binary) << config;
        std::ofstream(dir_.File("states.json"), std::ios::binary) << states;
        std::ofstream(dir_.File("expect.json"), std::ios::binary) << expect;
        const std::string command = std::string("python3 ") + QX_GATEWAY_TESTS_DIR + "/check-discovery.py " +
                                    QX_GATEWAY_TESTS_DIR + "/homeassistant.schema.json " + dir_.File("config.json") +
                                    " " + dir_.File("states.json") + " " + dir_.File("expect.json") + " >&2";
        const int rc = std::system(command.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    TTempDir dir_;
    TScriptedReader reader_;
    TRecordingHistory history_;
    TCapturedLog log_;
    const THomeAssistant ha_{"homeassistant", kPrefix};
};

std::string Last(const TSubscriber& s, const std::string& topic)
{
    const auto all = s.On(topic);
    return all.empty() ? std::string() : all.back().Payload;
}

std::string StringAfter(const std::string& json, const std::string& key)
{
    const std::string marker = "\"" + key + "\":\"";
    const auto at = json.find(marker);
    if (at == std::string::npos)
        return {};
    const auto start = at + marker.size();
    return json.substr(start, json.find('"', start) - start);
}

}  // namespace

TEST_F(HomeAssistant, EachUnitIsOneDeviceWhoseTemplatesReadThePublishedValues)
{
    TBroker broker(dir_, {});
    ASSERT_TRUE(broker.Start()) << broker.Log();
    TSubscriber live(broker, {});
    ASSERT_TRUE(live.Connect("#"));
    TRunningGateway gateway(Config(broker), kUnits, reader_, history_, dir_.File("history.sqlite"), "", log_);

    const TGatewayTopics topics(kPrefix);
    using TLeaf = TGatewayTopics::TLeaf;
    // After its first read-out each device shows its firmware.
    ASSERT_TRUE(live.WaitFor([&](const std::vector<TReceived>& all) {
        for (const auto& unit : kUnits) {
            bool withFirmware = false;
            for (const auto& m : all)
                withFirmware |= m.Topic == ha_.ConfigTopic(unit.Name) &&
                                m.Payload.find("\"sw_version\":\"V" + unit.Name + "\"") != std::string::npos;
            // Availability comes last of a read-out's messages: under load it
            // may still be on its way when the others are here.
            if (!withFirmware || CountOn(all, topics.Unit(unit.Name, TLeaf::Readout)) == 0 ||
                CountOn(all, topics.Unit(unit.Name, TLeaf::Health)) == 0 ||
                CountOn(all, topics.Unit(unit.Name, TLeaf::Availability)) == 0)
                return false;
        }
        return true;
    })) << log_.Text();

    for (const auto& unit : kUnits) {
        SCOPED_TRACE(unit.Name);
        const std::string config = Last(live, ha_.ConfigTopic(unit.Name));
        EXPECT_EQ(config.find('\n'), std::string::npos) << "one line";
        const std::string readout = Last(live, topics.Unit(unit.Name, TLeaf::Readout));
        const std::string states =
            Object({{topics.Unit(unit.Name, TLeaf::Readout), Quoted(readout)},
                    {topics.Unit(unit.Name, TLeaf::Health), Quoted(Last(live, topics.Unit(unit.Name, TLeaf::Health)))},
                    {topics.Unit(unit.Name, TLeaf::Availability),
                     Quoted(Last(live, topics.Unit(unit.Name, TLeaf::Availability)))}});
        // What the scripted reader gave: angle means 1.49, -2.49, 0.75, -0.75.
        const std::string cycles = std::to_string(1000 * unit.Name.size() + 1);
        const std::string expect = Object(
            {{"states", Object({{"health", Quoted("pass")},
                                {"problem", Quoted("off")},
                                {"connectivity", Quoted("on")},
                                {"stop_angle_mean_forward", "1.49"},
                                {"stop_angle_mean_backward", "-2.49"},
                                {"brake_angle_mean_forward", "0.75"},
                                {"brake_angle_mean_backward", "-0.75"},
                                {"cycles", cycles},
                                {"overruns_forward", "3"},
                                {"overruns_backward", "4"},
                                {"last_readout", Quoted(StringAfter(readout, "finished"))}})},
             {"paths", Object({{"dev/identifiers/0", Quoted(std::string(kPrefix) + "/" + unit.Name)},
                               {"dev/name", Quoted(unit.Location.empty() ? unit.Name : unit.Location)},
                               {"dev/sw_version", Quoted("V" + unit.Name)},
                               {"o/name", Quoted("quadrelix-gateway")},
                               {"availability/0/topic", Quoted(topics.State())},
                               {"cmps/health/json_attributes_topic", Quoted(topics.Unit(unit.Name, TLeaf::Health))},
                               {"cmps/readout_now/command_topic", Quoted(topics.Command(unit.Name))}})}});
        const int rc = Check(config, states, expect);
        if (rc == 77)
            GTEST_SKIP() << "the check needs python3-jsonschema (scripts/install-deps)";
        EXPECT_EQ(rc, 0) << config;

        // The schema refuses the object_id Home Assistant drops, so its passes mean something.
        std::string withObjectId = config;
        withObjectId.insert(withObjectId.find("\"unique_id\""), "\"object_id\":\"x\",");
        EXPECT_EQ(Check(withObjectId, states, expect), 1);
    }
    // Distinct units, distinct topics: the one whose name is no entity id keeps its own.
    EXPECT_NE(ha_.ObjectId("Presse Süd"), ha_.ObjectId("Presse S d"));
    EXPECT_NE(ha_.ObjectId("Press_1"), ha_.ObjectId("press_1"));
    EXPECT_EQ(ha_.ConfigTopic("press1"), "homeassistant/device/plant_hall3_press1/config");

    // The button is the read-out command.
    TSubscriber button(broker, {"home-assistant"});
    ASSERT_TRUE(button.Connect("nothing/here"));
    ASSERT_TRUE(button.Publish(topics.Command("press2"), "readout"));
    EXPECT_TRUE(live.WaitForCount(topics.Unit("press2", TLeaf::Readout), 2)) << log_.Text();
}

TEST_F(HomeAssistant, AnnouncedAgainWhenOnlineAndEmptiedWhenGoneFromTheInventory)
{
    TBroker broker(dir_, {});
    ASSERT_TRUE(broker.Start()) << broker.Log();
    TSubscriber live(broker, {});
    ASSERT_TRUE(live.Connect("homeassistant/#"));
    const std::string database = dir_.File("history.sqlite");
    const std::string kept = ha_.ConfigTopic("press1"), gone = ha_.ConfigTopic("press2");
    {
        TRunningGateway gateway(Config(broker), {kUnits[0], kUnits[1]}, reader_, history_, database, "", log_);
        // Both read out: their devices show the firmware, which is kept with them.
        ASSERT_TRUE(live.WaitFor([&](const std::vector<TReceived>& all) {
            int withFirmware = 0;
            for (const auto& m : all)
                withFirmware += (m.Topic == kept || m.Topic == gone) &&
                                m.Payload.find("\"sw_version\":\"Vpress") != std::string::npos;
            return withFirmware == 2;
        })) << log_.Text();
    }
    ASSERT_FALSE(Last(live, gone).empty());
    live.Clear();

    // press2 has left the inventory: its configuration is emptied, and the
    // broker keeps nothing of it.
    TSubscriber readouts(broker, {"readouts"});
    ASSERT_TRUE(readouts.Connect("plant/hall3/press1/readout"));
    ASSERT_TRUE(readouts.WaitForCount("plant/hall3/press1/readout", 1));
    TRunningGateway gateway(Config(broker), {kUnits[0]}, reader_, history_, database, "", log_);
    ASSERT_TRUE(live.WaitFor([&](const std::vector<TReceived>& all) {
        return CountOn(all, gone) > 0 && CountOn(all, kept) > 0;
    })) << log_.Text();
    EXPECT_EQ(Last(live, gone), "");
    EXPECT_TRUE(log_.WaitFor("1 unit(s) announced, 1 removed")) << log_.Text();
    // The firmware came from the database: the read-out finds it unchanged
    // and announces nothing more.
    EXPECT_NE(Last(live, kept).find("\"sw_version\":\"Vpress1\""), std::string::npos) << Last(live, kept);
    ASSERT_TRUE(readouts.WaitForCount("plant/hall3/press1/readout", 2)) << "the retained one and this run's";

    // Home Assistant starts again: every configuration once more, and not the removed one.
    live.Clear();
    TSubscriber homeAssistant(broker, {"home-assistant"});
    ASSERT_TRUE(homeAssistant.Connect("nothing/here"));
    ASSERT_TRUE(homeAssistant.Publish("homeassistant/status", "online"));
    ASSERT_TRUE(live.WaitForCount(kept, 1)) << log_.Text();
    EXPECT_TRUE(log_.WaitFor("Home Assistant is online")) << log_.Text();
    EXPECT_NE(Last(live, kept).find("\"identifiers\":[\"plant/hall3/press1\"]"), std::string::npos);
    // "offline" (its last will) asks for nothing.
    ASSERT_TRUE(homeAssistant.Publish("homeassistant/status", "offline"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(live.On(kept).size(), 1u);
    EXPECT_TRUE(live.On(gone).empty());

    TSubscriber late(broker, {"late-subscriber"});
    ASSERT_TRUE(late.Connect("homeassistant/#"));
    ASSERT_TRUE(late.WaitForCount(kept, 1));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(late.On(gone).empty()) << "the broker still holds the removed configuration";

    // Removed once, and forgotten: the next start does not empty it again;
    // the firmware is remembered for the next start's first configuration.
    gateway.Stop();
    const auto announced = gateway.Outbox().Announced();
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].Topic, kept);
    EXPECT_EQ(announced[0].Firmware, "Vpress1");
}
