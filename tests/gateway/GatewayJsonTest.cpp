// The gateway's payloads: each one line of JSON with no line end, valid
// against the schema its consumers read it by, whatever the texts hold.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "BrokerFixture.h"
#include "gateway/GatewayJson.h"
#include "publish/UnitJson.h"

namespace {

// check-json.py's verdict: 0 valid with the values at the paths, 1 not,
// 77 when python3-jsonschema is missing.
int CheckJson(const std::string& schema, const std::string& payload, const std::vector<std::string>& pairs = {})
{
    // Each check writes its payload into a temporary directory of its own, so repeated checks
    // share no file. Binary mode keeps the bytes exactly as given, with no line-end translation.
    TTempDir dir;
    std::ofstream(dir.File("payload.json"), std::ios::binary) << payload;
    std::string command =
        std::string("python3 ") + QX_PUBLISH_TESTS_DIR + "/check-json.py " + schema + " " + dir.File("payload.json");
    // Each path or value becomes one single-quoted shell argument. An embedded quote is written as
    // '\'' (close the quote, add an escaped quote, reopen), so a value such as JsonQuoted(text)
    // with quotes inside reaches the script unchanged.
    for (const std::string& arg : pairs) {
        std::string quoted = "'";
        for (const char c : arg)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += " " + quoted + "'";
    }
    // The script's own output goes to standard error so that it lands in the test log. std::system
    // returns a wait status: a normal exit gives the script's code, and anything else gives -1,
    // which counts neither as valid nor as skipped.
    const int rc = std::system((command + " >&2").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

const std::string kReadoutSchema = std::string(QX_PUBLISH_TESTS_DIR) + "/readout.schema.json";
const std::string kHealthSchema = std::string(QX_GATEWAY_TESTS_DIR) + "/health.schema.json";

// A successful outcome whose two free texts, description and firmware revision, both carry the
// text under test, so escaping is checked in two places. The stop angle 87 * 0.1 is expected to
// appear as 8.7 at degrees/0.
TReadoutOutcome Readout(const std::string& text)
{
    TReadoutOutcome o;
    o.Name = "press1";
    o.Port = "COM3";
    o.Succeeded = true;
    o.Tries = 1;
    o.Seconds = 2.5;
    o.Data.Location = "Hall 3";
    o.Data.Description = text;
    o.Data.edtFirmwareRev = text;
    o.Data.edtLockAngle = "12.5";
    o.Data.StopFrw()[0] = 87 * 0.1;
    o.Data.Reached.SetAll();
    return o;
}

}  // namespace

TEST(GatewayJson, ReadoutMessageIsTheOutcomeOnOneLineWithItsId)
{
    // Between them these texts hold a carriage return, a line feed, a quote, a backslash and a
    // tab, and each must come out escaped, since the message may hold no raw line end.
    const std::string texts[] = {"plain", "two\r\nlines", "a \"quoted\" \\ text", "tab\there"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::string message = ReadoutMessage(Readout(text), 42);
        EXPECT_EQ(message.find('\n'), std::string::npos);
        EXPECT_EQ(message.find('\r'), std::string::npos);
        // rfind at position 0 is a starts-with test: the readoutId comes first, then the name.
        EXPECT_EQ(message.rfind("{\"readoutId\":42,\"name\":\"press1\",", 0), 0u) << message.substr(0, 200);
        const int rc =
            CheckJson(kReadoutSchema, message,
                      {"readoutId", "42", "readout/description", JsonQuoted(text),
                       "readout/fields/firmware_revision/text", JsonQuoted(text), "readout/fields/lock_angle/value",
                       "12.5", "readout/angles/stop_angles_forward/degrees/0", "8.7"});
        // 77 means the checker's dependency is missing, so the test is skipped rather than failed.
        if (rc == 77)
            GTEST_SKIP() << "the JSON schema checker needs python3-jsonschema (scripts/install-deps)";
        EXPECT_EQ(rc, 0) << message.substr(0, 2000);
    }
    // A failed outcome has no read-out data. The schema must accept "readout" as null next to the
    // failure's system error number 2.
    TReadoutOutcome failed;
    failed.Name = "press2";
    failed.Failure = TFailureKind::PortMissing;
    failed.Error = {TUnitErrorKind::CannotOpenPort, 2, "no such device"};
    const std::string message = ReadoutMessage(failed, 7);
    EXPECT_EQ(message.find('\n'), std::string::npos);
    EXPECT_EQ(CheckJson(kReadoutSchema, message, {"readoutId", "7", "readout", "null", "failure/system_error", "2"}), 0)
        << message;
}

TEST(GatewayJson, HealthMessageIsOneLineOfItsSchema)
{
    const THealthVerdict verdicts[] = {
        {"pass", {}},
        {"alarm", {"Sensor Defect is lit", "stop angle \"forward\" drifts\nby 2.5\xC2\xB0"}},
    };
    for (const THealthVerdict& verdict : verdicts) {
        SCOPED_TRACE(verdict.Level);
        const std::string message = HealthMessage(verdict, "press \"1\"", 9);
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        std::string reasons = "[";
        for (const std::string& reason : verdict.Reasons)
            reasons += (reasons.size() > 1 ? "," : "") + JsonQuoted(reason);
        const int rc = CheckJson(kHealthSchema, message,
                                 {"readoutId", "9", "unit", R"("press \"1\"")", "health", JsonQuoted(verdict.Level),
                                  "reasons", reasons + "]"});
        if (rc == 77)
            GTEST_SKIP() << "the JSON schema checker needs python3-jsonschema (scripts/install-deps)";
        EXPECT_EQ(rc, 0) << message;
    }
    // The schema refuses what is no health message, so its passes mean something.
    EXPECT_EQ(CheckJson(kHealthSchema, R"({"readoutId":9,"unit":"p","health":"fine","reasons":[]})"), 1);
}
