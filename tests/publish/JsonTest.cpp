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
    ExpectValid(OutcomeJson(ok),
                {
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
                    "readout/fields/lock_angle",
                    R"({"caption": "Lock Angle", "control": "edtLockAngle", "text": "12.4", "value": 12.4})",
                    "readout/fields/firmware_revision",
                    R"({"caption": "Firmware Revision", "control": "edtFirmwareRev",
                                               "text": "V2.13"})",
                    "readout/lamps/sensor_defect",
                    R"({"caption": "Sensor Defect", "control": "shpErrSensor",
                                          "group": "Error State", "serious": true, "lit": true})",
                    "readout/lamps/common_fault/lit",
                    "false",
                    "readout/lamps/in_forward_on/serious",
                    "false",
                    "readout/angles/stop_angles_forward/title",
                    "\"Stop Angle forward\"",
                    "readout/angles/stop_angles_forward/series",
                    "\"StopFrw\"",
                    "readout/angles/brake_angles_backward/degrees/0",
                    "-12.5",
                    "readout/angles/brake_angles_forward/degrees/49",
                    "15",
                    "readout/cycle_times/0",
                    R"({"slot": "<= 1.5 sec", "seconds": 1.5, "count": 0})",
                    "readout/cycle_times/1",
                    R"({"slot": "1.6 sec", "seconds": 1.6, "count": 3})",
                    "readout/cycle_times/84",
                    R"({"slot": "9.9 sec", "seconds": 9.9, "count": 252})",
                    "readout/cycle_times/85",
                    R"({"slot": ">= 10.0 sec", "seconds": 10, "count": 255})",
                    "readout/current_angle",
                    R"({"text": "  171.5 \u00b0", "value": 171.5})",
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
                    R"({"kind": "refused", "message": "Cannot open COM-Port!", "system_error": 111,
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

// The one-line layout is the same document on one line, for a message.
TEST(UnitJson, OneLineLayoutIsTheSameDocumentOnOneLine)
{
    for (const TReadoutOutcome& o : {SampleOutcome(), FailedOutcome()}) {
        const std::string line = OutcomeJson(o, TJsonLayout::OneLine);
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(line.find(": "), std::string::npos) << "no padding in a message: " << line.substr(0, 300);
        std::string flattened;
        for (const char c : OutcomeJson(o))
            if (c != '\n')
                flattened += c;
        std::string squeezed;  // the indented text without its layout
        bool inString = false;
        for (std::size_t i = 0; i < flattened.size(); ++i) {
            const char c = flattened[i];
            if (c == '"' && (i == 0 || flattened[i - 1] != '\\'))
                inString = !inString;
            if (!inString && c == ' ')
                continue;
            squeezed += c;
        }
        EXPECT_EQ(line, squeezed);
        ExpectValid(line + "\n", {"name", "\"" + o.Name + "\""});
    }
}

// A number the window shows as text is a JSON number beside it, in the
// shortest form that reads back as the value the data file keeps; a field
// that shows words has none, a field that shows no number has null.
TEST(UnitJson, NumbersBesideTheirTexts)
{
    struct TCase {
        const char* Path;
        std::string TUnitData::*Member;
        const char* Text;
        const char* Value;  // JSON literal
    } const cases[] = {
        {"readout/fields/cycles/value", &TUnitData::edtCntCycles, "123456", "123456"},
        {"readout/fields/cycles/value", &TUnitData::edtCntCycles, "1E15", "1e15"},
        {"readout/fields/lock_angle/value", &TUnitData::edtLockAngle, "1,5", "1.5"},
        {"readout/fields/cycle_time/value", &TUnitData::edtTmeCycle, "3.250", "3.25"},
        {"readout/fields/brake_angle_backward/value", &TUnitData::edtBrakeAngleBkw, "-3.9", "-3.9"},
        {"readout/fields/last_stop_angle/value", &TUnitData::edtLastStopAngle, "-.-", "null"},
        {"readout/fields/abortions/value", &TUnitData::edtCntAborted, "12 pieces", "null"},
        // Beyond a double: the largest one, as the data file reads it.
        {"readout/fields/overruns_forward/value", &TUnitData::edtCntOverrunFrw, "1E400", "1.7976931348623157e+308"},
        {"readout/current_angle/value", &TUnitData::CurrentAngle, "-.-", "null"},
        {"readout/current_angle/value", &TUnitData::CurrentAngle, "   -3.5 \xC2\xB0", "-3.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Path) + " " + c.Text);
        TReadoutOutcome o = SampleOutcome();
        o.Data.*c.Member = c.Text;
        o.Data.edtFirmwareRev = "2.5";  // words, though it reads as a number
        ExpectValid(OutcomeJson(o),
                    {c.Path, c.Value, "readout/fields/firmware_revision",
                     R"({"caption": "Firmware Revision", "control": "edtFirmwareRev", "text": "2.5"})"});
    }
}

// An angle the unit sends in tenths is decoded as tenths * 0.1: the JSON
// has the value the data file and the window show, not the binary noise.
TEST(UnitJson, NumbersAreShortestAtTheDataFilesPrecision)
{
    struct TCase {
        double Value;
        const char* Text;
    } const cases[] = {
        {87 * 0.1, "8.7"},
        {-3 * 0.1, "-0.3"},
        {0.1 + 0.2, "0.3"},
        {1234567 * 0.1, "123456.7"},
        {1.0 / 3.0, "0.333333333333333"},
        {-0.0, "-0"},
        {1e-7, "1e-07"},
        {123456789012345678.0, "123456789012346000"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(JsonNumber(c.Value), c.Text);
    }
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
                                     "readout/fields/firmware_revision/text", c.Expected});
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
                                    "readout/angles/stop_angles_forward/degrees/0",
                                    "null",
                                    "readout/angles/stop_angles_forward/degrees/1",
                                    "null",
                                    "readout/angles/stop_angles_forward/degrees/2",
                                    "null",
                                    "readout/angles/stop_angles_forward/degrees/3",
                                    "1e300",
                                    "readout/angles/stop_angles_forward/degrees/4",
                                    "-0.1",
                                    "readout/cycle_times/5/count",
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
        {"an unknown field", "\"current_angle\"", "\"extra\": 1, \"current_angle\""},
        {"a window's name as a key", "\"lock_angle\":", "\"edtLockAngle\":"},
        {"a number as a string", "\"value\": 12.4", "\"value\": \"12.4\""},
        {"a word field with a number", "\"text\": \"V2.13\"", "\"text\": \"V2.13\", \"value\": 2.13"},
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
