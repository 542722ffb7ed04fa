// The gateway's settings: file and options, and every refusal with its reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "gateway/GatewayConfig.h"

using namespace std::chrono_literals;

namespace {

struct TIntervalCase {
    const char* Text;
    // An expected value of 0s marks a text that must throw, since no accepted interval is zero.
    std::chrono::seconds Expected;  // 0s: refused
};

TEST(GatewayConfig, Intervals)
{
    // Worked values: 15m is 15*60 = 900s and 7d is 7*86400 = 604800s; 366d is accepted while 367d
    // is refused, so the upper limit is 366 days. Outer spaces are trimmed (" 1h "), but an inner
    // space ("5 m"), a sign, a fraction or a missing unit is refused. The last two cases overflow:
    // one is past any 64-bit value, the other is the largest signed 64-bit value as seconds, above
    // the limit.
    const TIntervalCase cases[] = {
        {"30s", 30s},
        {"15m", 900s},
        {"24h", 86400s},
        {"7d", 604800s},
        {" 1h ", 3600s},
        {"366d", 366 * 86400s},
        {"", 0s},
        {"s", 0s},
        {"30", 0s},
        {"0s", 0s},
        {"-5m", 0s},
        {"+5m", 0s},
        {"1.5h", 0s},
        {"5 m", 0s},
        {"5x", 0s},
        {"367d", 0s},
        {"99999999999999999999h", 0s},
        {"9223372036854775807s", 0s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        if (c.Expected == 0s) {
            EXPECT_THROW(ParseInterval(c.Text), EGatewayConfig);
        } else {
            EXPECT_EQ(ParseInterval(c.Text), c.Expected);
        }
    }
}

struct TBrokerCase {
    const char* Text;
    bool Ok;
    bool Tls;
    const char* Host;
    int Port;
};

TEST(GatewayConfig, BrokerAddresses)
{
    const TBrokerCase cases[] = {
        {"mqtt://localhost:1883", true, false, "localhost", 1883},
        {"mqtt://broker.plant", true, false, "broker.plant", 1883},
        {"mqtts://broker.plant", true, true, "broker.plant", 8883},
        {"mqtts://10.0.0.5:18883/", true, true, "10.0.0.5", 18883},
        {"mqtt://[::1]:2000", true, false, "::1", 2000},
        {"mqtt://[::1]", true, false, "::1", 1883},
        {"tcp://host:1883", false, false, "", 0},
        {"host:1883", false, false, "", 0},
        {"mqtt://", false, false, "", 0},
        {"mqtt://:1883", false, false, "", 0},
        {"mqtt://host:", false, false, "", 0},
        {"mqtt://host:0", false, false, "", 0},
        {"mqtt://host:65536", false, false, "", 0},
        {"mqtt://host:12ab", false, false, "", 0},
        {"mqtt://user@host:1", false, false, "", 0},
        {"mqtt://[::1:1883", false, false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        if (!c.Ok) {
            EXPECT_THROW(ParseBroker(c.Text), EGatewayConfig);
            continue;
        }
        const TBrokerAddress a = ParseBroker(c.Text);
        EXPECT_EQ(a.Tls, c.Tls);
        EXPECT_EQ(a.Host, c.Host);
        EXPECT_EQ(a.Port, c.Port);
    }
}

struct TSettingCase {
    const char* Key;
    const char* Value;
    // The refusal is matched as a substring of the exception's message, not as the whole text.
    const char* Refusal;  // a part of the message; nullptr when taken
};

TEST(GatewayConfig, SettingsTakenOrRefusedWithReason)
{
    // Most keys refuse an empty value, but user and watch take one. Prefixes refuse the MQTT
    // wildcards + and # and empty topic levels, including a leading slash. Parallel must be a
    // number from 1 to 64.
    const TSettingCase cases[] = {
        {"prefix", "plant/hall3", nullptr},
        {"prefix", "", "prefix needs a value"},
        {"prefix", "plant/#", "wildcards"},
        {"prefix", "a+b", "wildcards"},
        {"prefix", "/plant", "levels must not be empty"},
        {"prefix", "plant//x", "levels must not be empty"},
        {"parallel", "1", nullptr},
        {"parallel", "64", nullptr},
        {"parallel", "0", "from 1 to 64"},
        {"parallel", "65", "from 1 to 64"},
        {"parallel", "four", "from 1 to 64"},
        {"watch", "a, b ,a", nullptr},
        {"watch", "a,,b", "empty unit name"},
        {"client-id", "", "client-id needs a value"},
        {"inventory", "", "inventory needs a value"},
        {"user", "", nullptr},
        {"watch", "", nullptr},
        {"interval", "fortnight", "30s, 15m or 24h"},
        {"colour", "blue", "unknown key 'colour'"},
        {"homeassistant", "on", nullptr},
        {"homeassistant", "off", nullptr},
        {"homeassistant", "yes", "write on or off"},
        {"homeassistant-prefix", "ha/discovery", nullptr},
        {"homeassistant-prefix", "ha/#", "wildcards"},
        {"homeassistant-prefix", "", "homeassistant-prefix needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Key) + " = " + c.Value);
        TGatewayConfig config;
        try {
            // Each case is fed as a one-line file named t.conf to a fresh config, so no "given
            // twice" refusal can come from an earlier case.
            ApplyConfigText(config, std::string(c.Key) + " = " + c.Value, "t.conf");
            EXPECT_EQ(c.Refusal, nullptr) << "taken";
        } catch (const EGatewayConfig& e) {
            // ASSERT ends this case when a refusal was not expected, so the find below never runs
            // with a null pointer.
            ASSERT_NE(c.Refusal, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.Refusal), std::string::npos) << e.what();
        }
    }
    TGatewayConfig config;
    // Watch entries are trimmed and a repeated name is dropped, keeping the first occurrence's
    // order: "a, b ,a" gives {a, b}.
    ApplyConfigText(config, "watch = a, b ,a", "t.conf");
    EXPECT_EQ(config.Watch, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(config.HomeAssistant) << "off unless asked for";
    EXPECT_EQ(config.HomeAssistantPrefix, "homeassistant");
    ApplyConfigText(config, "homeassistant = on", "t.conf");
    EXPECT_TRUE(config.HomeAssistant);
}

TEST(GatewayConfig, FileWithCommentsAndEveryKey)
{
    TGatewayConfig config;
    // The text covers a leading comment, a blank line, a CRLF ending, spaces around key and value,
    // no spaces around '=', and an indented comment line holding an interval that must not be
    // applied.
    ApplyConfigText(config,
                    "# the plant's gateway\n"
                    "\n"
                    "broker = mqtts://broker.plant:8884\r\n"
                    "   client-id=hall3  \n"
                    "user = gw\n"
                    "password-file = /etc/quadrelix/pass#1\n"
                    "ca-file = /etc/ssl/plant-ca.pem\n"
                    "prefix = plant/hall3\n"
                    "inventory = /etc/quadrelix/units.txt\n"
                    "  # interval = 1h\n"
                    "interval = 15m\n"
                    "watch = press1,press2\n"
                    "parallel = 8\n"
                    "database = /var/lib/q/history.sqlite\n",
                    "gw.conf");
    EXPECT_TRUE(config.Broker.Tls);
    EXPECT_EQ(config.Broker.Host, "broker.plant");
    EXPECT_EQ(config.Broker.Port, 8884);
    EXPECT_EQ(config.ClientId, "hall3");
    EXPECT_EQ(config.User, "gw");
    // A '#' inside a value is kept: only a line that starts with '#', after any spaces, is a
    // comment.
    EXPECT_EQ(config.PasswordFile, "/etc/quadrelix/pass#1");
    EXPECT_EQ(config.CaFile, "/etc/ssl/plant-ca.pem");
    EXPECT_EQ(config.Prefix, "plant/hall3");
    EXPECT_EQ(config.Inventory, "/etc/quadrelix/units.txt");
    EXPECT_EQ(config.Interval, 15min);
    EXPECT_EQ(config.Watch, (std::vector<std::string>{"press1", "press2"}));
    EXPECT_EQ(config.Parallel, 8);
    EXPECT_EQ(config.Database, "/var/lib/q/history.sqlite");
}

TEST(GatewayConfig, FileErrorsNameTheLine)
{
    const struct {
        const char* Text;
        const char* Message;
    } cases[] = {
        {"prefix = a\nbroker mqtt://x\n", "gw.conf:2: expected 'key = value'"},
        {"\n\n\ncolor = red\n", "gw.conf:4: unknown key 'color'"},
        {"interval = 0s\n", "gw.conf:1: bad value '0s' for interval"},
        {"prefix = a\n# b\nprefix = c\n", "gw.conf:3: prefix is given twice (line 1)"},
        {"inventory =\n", "gw.conf:1: inventory needs a value"},
    };
    for (const auto& c : cases) {
        TGatewayConfig config;
        try {
            ApplyConfigText(config, c.Text, "gw.conf");
            ADD_FAILURE() << "taken: " << c.Text;
        } catch (const EGatewayConfig& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
    }
}

class GatewayArguments : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name joins the run's random seed with the test's name, so each test in a run
        // gets its own folder; TearDown removes it with all its contents.
        dir_ = std::filesystem::temp_directory_path() /
               ("qx-gwconf-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& text)
    {
        const auto path = (dir_ / name).string();
        // The temporary ofstream is flushed and closed at the end of this statement, so the file
        // is complete before its path is returned.
        std::ofstream(path) << text;
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(GatewayArguments, OptionsStandOverTheFile)
{
    const auto file = Write("gw.conf", "inventory = a.txt\ninterval = 1h\nprefix = p\n");
    // Options win over the file regardless of their order relative to --config, and both "--key
    // value" and "--key=value" are taken.
    const auto cmd = ParseGatewayArguments({"--interval", "30s", "--config", file, "--prefix=q"}, "");
    EXPECT_EQ(cmd.Mode, TGatewayCommand::TMode::Run);
    EXPECT_EQ(cmd.ConfigFile, file);
    // The file's relative inventory is resolved against the file's own folder.
    EXPECT_EQ(cmd.Config.Inventory, (dir_ / "a.txt").string());
    EXPECT_EQ(cmd.Config.Interval, 30s);
    EXPECT_EQ(cmd.Config.Prefix, "q");
}

TEST_F(GatewayArguments, DefaultFileReadOnlyWhenItExists)
{
    const auto file = Write("default.conf", "inventory = from-default.txt\n");
    // A default file that exists is read as if it were given.
    EXPECT_EQ(ParseGatewayArguments({}, file).Config.Inventory, (dir_ / "from-default.txt").string());
    // A missing default file is skipped, leaving only the options.
    EXPECT_EQ(ParseGatewayArguments({"--inventory", "x"}, (dir_ / "absent.conf").string()).Config.Inventory, "x");
    // An explicit --config that is missing is an error, not a silent default.
    EXPECT_THROW(ParseGatewayArguments({"--config", (dir_ / "absent.conf").string()}, file), EGatewayConfig);
}

TEST_F(GatewayArguments, RefusedCommandLines)
{
    const struct {
        std::vector<std::string> Args;
        const char* Message;
    } cases[] = {
        {{"--inventory"}, "needs a value"},
        {{"--inventory", "a", "extra"}, "unexpected argument \"extra\""},
        {{"--inventory", "a", "--inventory", "b"}, "--inventory is given twice"},
        {{"--config", "a", "--config=b"}, "--config is given twice"},
        {{"--inventory", "a", "--colour", "red"}, "unknown option --colour"},
        {{"--inventory", "a", "--parallel", "0"}, "--parallel: bad value '0'"},
        {{"--broker", "mqtt://h"}, "no inventory"},
        {{"--inventory", "a", "--ca-file", "ca.pem"}, "not mqtts://"},
        {{"--inventory", "a", "--password-file", "p"}, "no user"},
        {{"--config="}, "--config needs a value"},
        {{"--inventory", "a", "--interval", "1h", "--at", "06:00"}, "interval and at are both set"},
        {{"--inventory", "a", "--at", "6 o'clock"}, "--at: bad value '6 o'clock' for at"},
    };
    for (const auto& c : cases) {
        try {
            ParseGatewayArguments(c.Args, "");
            ADD_FAILURE() << "taken: " << c.Message;
        } catch (const EGatewayConfig& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
    }
    // A help or version request yields its mode instead of a run, even next to options that would
    // otherwise be refused, such as the unknown --colour.
    EXPECT_EQ(ParseGatewayArguments({"--inventory", "a", "--help"}, "").Mode, TGatewayCommand::TMode::Help);
    EXPECT_EQ(ParseGatewayArguments({"--colour", "-h"}, "").Mode, TGatewayCommand::TMode::Help);
    EXPECT_EQ(ParseGatewayArguments({"--version"}, "").Mode, TGatewayCommand::TMode::Version);
}

// A service runs in "/": a relative path in its file means the file's
// folder; on the command line the current folder, as for any program.
TEST_F(GatewayArguments, RelativePathsInTheFileAreRelativeToItsFolder)
{
    const std::string d = dir_.string();
    // The file mixes paths resolved against its folder with absolute paths, a bare program name
    // and command lines that carry arguments, in the main keys and in webhook, mail and command
    // entries.
    const auto file =
        Write("gw.conf", "inventory = units.txt\n"
                         "database = data/history.sqlite\n"
                         "broker = mqtts://broker:8883\n"
                         "ca-file = ../certs/ca.pem\n"
                         "user = gw\n"
                         "password-file = /etc/quadrelix/gw.password\n"
                         "webhook = chat https://chat/hook header-file=chat.headers ca-file=/etc/ssl/chat.pem\n"
                         "mail = people a@plant.example sendmail=msmtp\n"
                         "mail = others b@plant.example sendmail=bin/mailer\n"
                         "command = script timeout=5s scripts/on-change --unit x.txt\n"
                         "command = plain logger -t quadrelix\n");
    const auto c = ParseGatewayArguments({"--config", file}, "").Config;
    EXPECT_EQ(c.Inventory, d + "/units.txt");
    EXPECT_EQ(c.Database, d + "/data/history.sqlite");
    // The joined path is not normalised, so "../" stays in it.
    EXPECT_EQ(c.CaFile, d + "/../certs/ca.pem");
    EXPECT_EQ(c.PasswordFile, "/etc/quadrelix/gw.password") << "an absolute path stays";
    // One webhook, two mail and two command lines give five notify entries, kept in file order.
    ASSERT_EQ(c.Notify.size(), 5u);
    EXPECT_EQ(c.Notify[0].HeaderFile, d + "/chat.headers");
    EXPECT_EQ(c.Notify[0].CaFile, "/etc/ssl/chat.pem");
    // A bare program name such as msmtp has no folder, so it is left unresolved.
    EXPECT_EQ(c.Notify[1].Sendmail, "msmtp") << "a program without a folder is looked up in PATH";
    EXPECT_EQ(c.Notify[2].Sendmail, d + "/bin/mailer");
    // Only the first word is resolved; the arguments that follow are kept as written.
    EXPECT_EQ(c.Notify[3].Target, d + "/scripts/on-change --unit x.txt") << "the program only, not its arguments";
    EXPECT_EQ(c.Notify[4].Target, "logger -t quadrelix");

    const auto server = Write("server.conf", "inventory = u.txt\ndatabase = postgresql://db.plant/quadrelix\n");
    EXPECT_EQ(ParseGatewayArguments({"--config", server}, "").Config.Database, "postgresql://db.plant/quadrelix");

    // The command line's relative paths stay as given: relative to where it runs.
    const auto over = ParseGatewayArguments({"--config", file, "--inventory", "here.txt", "--ca-file", "ca.pem"}, "");
    // Options given on the command line override the file and keep their relative paths
    // unresolved.
    EXPECT_EQ(over.Config.Inventory, "here.txt");
    EXPECT_EQ(over.Config.CaFile, "ca.pem");
}

TEST_F(GatewayArguments, PasswordIsTheFirstLine)
{
    EXPECT_EQ(ReadPasswordFile(Write("p1", "s3cret\nsecond line\n")), "s3cret");
    // Only the line ending is removed: a CR before the newline goes, while trailing spaces and '#'
    // stay part of the password.
    EXPECT_EQ(ReadPasswordFile(Write("p2", "with # and blanks \r\n")), "with # and blanks ");
    // An empty first line is refused even when later lines hold text, and so is a file that does
    // not exist.
    EXPECT_THROW(ReadPasswordFile(Write("p3", "\nlater\n")), EGatewayConfig);
    EXPECT_THROW(ReadPasswordFile((dir_ / "absent").string()), EGatewayConfig);
}

}  // namespace
