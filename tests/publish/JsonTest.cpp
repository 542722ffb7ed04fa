// The JSON output: valid against our schema for every shape it takes, and
// every text read back by a JSON parser as the record holds it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PublishSupport.h"
#include "publish/UnitJson.h"

namespace {

const std::string kSchema = std::string(QX_PUBLISH_TESTS_DIR) + "/readout.schema.json";
const std::string kChecker = std::string(QX_PUBLISH_TESTS_DIR) + "/check-json.py";

// Runs the checker over the text; the pairs are a path and its expected
// value as a JSON literal.
void ExpectValid(const std::string& json, const std::vector<std::string>& pairs = {})
{
    TTempDir dir;
    WriteText(dir.File("doc.json"), json);
    std::vector<std::string> argv = {kChecker, kSchema, dir.File("doc.json")};
    argv.insert(argv.end(), pairs.begin(), pairs.end());
    const TRunResult r = RunProgram(argv);
    if (r.ExitCode == 77)
        GTEST_SKIP() << "the JSON schema checker needs python3-jsonschema (scripts/install-deps)";
    EXPECT_EQ(r.ExitCode, 0) << r.Output << "\n" << json.substr(0, 2000);
}

TReadoutOutcome FailedOutcome()
{
    TReadoutOutcome o;
    o.Name = "press-8";
    o.Port = "tcp://127.0.0.1:4001";
    o.Location = "Hall 3";
    o.Failure = TFailureKind::Refused;
    o.Error = {TUnitErrorKind::CannotOpenPort, 111, "the server refused the connection"};
    o.Tries = 4;
    o.Seconds = 3.5;
    return o;
}

}  // namespace

TEST(UnitJson, EveryShapeMatchesTheSchema)
{
    const TReadoutOutcome ok = SampleOutcome();
    ExpectValid(OutcomeJson(ok), {
                                     "outcome",
                                     "\"succeeded\"",
                                     "failure",
                                     "null",
                                     "tries",
                                     "2",
                                     "seconds",
                                     "9.75",
                                     "finished",
                                     "\"2026-01-01T00:00:00Z\"",
                                     "readout/fields/edtLockAngle",
                                     R"({"caption": "Lock Angle", "text": "12.4"})",
                                     "readout/lamps/shpErrSensor",
                                     R"({"caption": "Sensor Defect", "group": "Error State", "lit": true})",
                                     "readout/lamps/shpErrCommonFault/lit",
                                     "false",
                                     "readout/angles/StopFrw/title",
                                     "\"Stop Angle forward\"",
                                     "readout/angles/BrakeBkw/degrees/0",
                                     "-12.5",
                                     "readout/angles/BrakeFrw/degrees/49",
                                     "15",
                                     "readout/cycleTimes/0",
                                     R"({"slot": "<= 1.5 sec", "count": 0})",
                                     "readout/cycleTimes/1",
                                     R"({"slot": "1.6 sec", "count": 3})",
                                     "readout/cycleTimes/84",
                                     R"({"slot": "9.9 sec", "count": 252})",
                                     "readout/cycleTimes/85",
                                     R"({"slot": ">= 10.0 sec", "count": 255})",
                                     "readout/currentAngle",
                                     "\"  171.5 \\u00b0\"",
                                 });
    ExpectValid(OutcomeJson(FailedOutcome()),
                {
                    "outcome",
                    "\"failed\"",
                    "readout",
                    "null",
                    "location",
                    "\"Hall 3\"",
                    "failure",
                    R"({"kind": "refused", "message": "Cannot open COM-Port!", "systemError": 111,
                       "reason": "the server refused the connection"})",
                });
    ExpectValid(InventoryJson({ok, FailedOutcome()}), {
                                                          "units/0/name",
                                                          "\"press-7\"",
                                                          "units/1/name",
                                                          "\"press-8\"",
                                                          "units/1/tries",
                                                          "4",
                                                      });
    ExpectValid(InventoryJson({}), {"units", "[]"});
}

// Texts come from the unit and from the operator: whatever bytes they hold,
// the output is JSON and reads back as the text (bytes that are no UTF-8
// as U+FFFD).
TEST(UnitJson, TextsReadBackExactly)
{
    struct TCase {
        std::string Text;
        const char* Expected;  // JSON literal
    } const cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
        {"line\r\nnext\ttab", R"("line\r\nnext\ttab")"},
        {std::string("nul\0bell\x07", 9), R"("nul\u0000bell\u0007")"},
        {"M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x94\xA7", "\"M\\u00fcller \\u20ac \\ud83d\\udd27\""},
        {"latin1 \xFC end", "\"latin1 \\ufffd end\""},
        {"cut \xE2\x82", "\"cut \\ufffd\\ufffd\""},
        {"overlong \xC0\xAF and surrogate \xED\xA0\x80",
         "\"overlong \\ufffd\\ufffd and surrogate \\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected);
        TReadoutOutcome o = SampleOutcome();
        o.Name = c.Text;
        o.Data.Description = c.Text;
        o.Data.edtFirmwareRev = c.Text;
        ExpectValid(OutcomeJson(o), {"name", c.Expected, "readout/description", c.Expected,
                                     "readout/fields/edtFirmwareRev/text", c.Expected});
    }
}

// JSON has no infinity or NaN: an angle that overflowed reads as null, and
// the document stays parseable by strict parsers.
TEST(UnitJson, NumbersThatJsonCannotHoldAreNull)
{
    TReadoutOutcome o = SampleOutcome();
    o.Data.StopFrw()[0] = std::numeric_limits<double>::infinity();
    o.Data.StopFrw()[1] = -std::numeric_limits<double>::infinity();
    o.Data.StopFrw()[2] = std::nan("");
    o.Data.StopFrw()[3] = 1e300;
    o.Data.StopFrw()[4] = -0.1;
    o.Data.CycleCounts[5] = std::numeric_limits<std::int32_t>::min();
    ExpectValid(OutcomeJson(o), {
                                    "readout/angles/StopFrw/degrees/0",
                                    "null",
                                    "readout/angles/StopFrw/degrees/1",
                                    "null",
                                    "readout/angles/StopFrw/degrees/2",
                                    "null",
                                    "readout/angles/StopFrw/degrees/3",
                                    "1e300",
                                    "readout/angles/StopFrw/degrees/4",
                                    "-0.1",
                                    "readout/cycleTimes/5/count",
                                    "-2147483648",
                                });
}

// The schema itself refuses what is not our output, so a pass above means
// something.
TEST(UnitJson, SchemaRefusesDamagedDocuments)
{
    const std::string good = OutcomeJson(SampleOutcome());
    struct TCase {
        const char* What;
        std::string From, To;
    } const cases[] = {
        {"a lamp as a string", "\"lit\": true", "\"lit\": \"true\""},
        {"an unknown field", "\"currentAngle\"", "\"extra\": 1, \"currentAngle\""},
        {"success with a failure", "\"failure\": null", "\"failure\": {}"},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        std::string damaged = good;
        const auto at = damaged.find(c.From);
        ASSERT_NE(at, std::string::npos);
        damaged.replace(at, c.From.size(), c.To);
        WriteText(dir.File("bad.json"), damaged);
        const TRunResult r = RunProgram({kChecker, kSchema, dir.File("bad.json")});
        if (r.ExitCode == 77)
            GTEST_SKIP() << "the JSON schema checker needs python3-jsonschema (scripts/install-deps)";
        EXPECT_EQ(r.ExitCode, 1) << r.Output;
    }
}
