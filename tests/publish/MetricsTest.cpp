// The Prometheus text: accepted by promtool, the values and labels where a
// dashboard looks for them, nothing stale after a failed read-out; the
// health handed in, and what carries over from the previous file.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

#include "PublishSupport.h"
#include "publish/UnitMetrics.h"
#include "unit/UnitData.h"

namespace {

// promtool's verdict on a text; skips the test when promtool is missing.
#define EXPECT_PROMTOOL(text, accepted)                                                                                \
    do {                                                                                                               \
        const std::string promtool = FindProgram("promtool");                                                          \
        if (promtool.empty())                                                                                          \
            GTEST_SKIP() << "promtool is not installed (Debian package prometheus, scripts/install-deps)";             \
        TTempDir dir_;                                                                                                 \
        WriteText(dir_.File("unit.prom"), text);                                                                       \
        const TRunResult r_ = RunProgram({promtool, "check", "metrics"}, dir_.File("unit.prom"));                      \
        EXPECT_EQ(r_.ExitCode == 0, accepted) << r_.Output << "\n" << (text);                                          \
    } while (false)

// Prepending "\n" lets the first line match like any other, and the trailing "\n" makes only a
// whole line match, so "x 1" is not found inside "x 12". A last line is found only if the text
// ends with a newline.
bool HasLine(const std::string& text, const std::string& line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace

// The histogram values follow from SampleOutcome's slot counts of slot * 3, summed cumulatively.
// Bucket 1.6 holds 0+3 = 3, bucket 2 holds 3*5*6/2 = 45 (slots 0 to 5), bucket 9.9 holds 3*84*85/2
// = 10710, and +Inf holds 3*85*86/2 = 10965.
TEST(UnitMetrics, SucceededReadoutPassesPromtoolWithItsValues)
{
    const std::string text = UnitMetricsText(SampleOutcome());
    EXPECT_PROMTOOL(text, true);
    const std::string l = R"(unit="press-7",location="Hall 2, line 4")";
    for (const std::string& line : std::vector<std::string>{
             "quadrelix_readout_success{" + l + "} 1",
             "quadrelix_readout_timestamp_seconds{" + l + "} 1767225600",
             "quadrelix_readout_duration_seconds{" + l + "} 9.75",
             "quadrelix_readout_tries{" + l + "} 2",
             "quadrelix_cycles_total{" + l + "} 123456",
             "quadrelix_aborted_cycles_total{" + l + "} 2",
             "quadrelix_cycle_time_seconds{" + l + "} 1.25",
             "quadrelix_lock_angle_degrees{" + l + "} 12.4",
             "quadrelix_last_stop_angle_degrees{" + l + "} -0.8",
             "quadrelix_overruns_total{" + l + R"(,direction="forward"} 7)",
             "quadrelix_overruns_total{" + l + R"(,direction="backward"} 3)",
             "quadrelix_brake_angle_degrees{" + l + R"(,direction="backward"} -3.9)",
             "quadrelix_current_angle_degrees{" + l + "} 171.5",
             "quadrelix_unit_info{" + l +
                 R"(,function="Rotary mode",state="Ready",turn_direction="right",firmware_revision="V2.13"} 1)",
             "quadrelix_lamp_lit{" + l +
                 R"(,lamp="sensor_defect",group="Error State",caption="Sensor Defect",serious="true"} 1)",
             "quadrelix_lamp_lit{" + l +
                 R"(,lamp="common_fault",group="Error State",caption="Common Fault",serious="true"} 0)",
             "quadrelix_lamp_lit{" + l +
                 R"(,lamp="in_forward_on",group="Inputs",caption="Forward On",serious="false"} 1)",
             "# TYPE quadrelix_cycle_duration_seconds histogram",
             "quadrelix_cycle_duration_seconds_bucket{" + l + R"(,le="1.5"} 0)",
             "quadrelix_cycle_duration_seconds_bucket{" + l + R"(,le="1.6"} 3)",
             "quadrelix_cycle_duration_seconds_bucket{" + l + R"(,le="2"} 45)",
             "quadrelix_cycle_duration_seconds_bucket{" + l + R"(,le="9.9"} 10710)",
             "quadrelix_cycle_duration_seconds_bucket{" + l + R"(,le="+Inf"} 10965)",
             "quadrelix_cycle_duration_seconds_count{" + l + "} 10965",
         })
        EXPECT_TRUE(HasLine(text, line)) << line;
}

// A failed read-out says so and carries no value of an earlier one.
TEST(UnitMetrics, FailedReadoutHasOnlyItsOutcome)
{
    TReadoutOutcome o = SampleOutcome();
    o.Succeeded = false;
    o.Location = "Hall 9";
    o.Failure = TFailureKind::NoAnswer;
    o.Error = {TUnitErrorKind::CommunicationFailed, 0, ""};
    const std::string text = UnitMetricsText(o);
    EXPECT_PROMTOOL(text, true);
    EXPECT_TRUE(HasLine(text, R"(quadrelix_readout_success{unit="press-7",location="Hall 9"} 0)")) << text;
    EXPECT_TRUE(
        HasLine(text, R"(quadrelix_readout_failure_info{unit="press-7",location="Hall 9",kind="no-answer"} 1)"));
    // The data is still the full sample with every field reached, so these names being absent
    // shows that the failed flag alone suppresses them.
    for (const char* name : {"quadrelix_cycles_total", "quadrelix_lamp_lit", "quadrelix_unit_info"})
        EXPECT_EQ(text.find(name), std::string::npos) << name;
}

// Fields the read-out did not reach, and texts that are no number, give no
// sample instead of a made-up 0.
TEST(UnitMetrics, OnlyReachedNumbersBecomeSamples)
{
    // With no slot reached, there must be no histogram and no lamps either; only the two text
    // fields set below count as reached.
    TReadoutOutcome o = SampleOutcome();
    o.Data.Reached = {};
    o.Data.Reached.Texts.set(4);  // edtCntCycles
    o.Data.Reached.Texts.set(3);  // edtTmeCycle
    // The text is not a number, so no cycle-time sample is written even though the field is marked
    // reached.
    o.Data.edtTmeCycle = "-.-";
    o.Data.edtCntCycles = "1,5";  // a comma locale's general number text
    const std::string text = UnitMetricsText(o);
    EXPECT_PROMTOOL(text, true);
    // "1,5" reads back as 1.5.
    EXPECT_TRUE(HasLine(text, R"(quadrelix_cycles_total{unit="press-7",location="Hall 2, line 4"} 1.5)")) << text;
    for (const char* name : {"quadrelix_cycle_time_seconds", "quadrelix_lock_angle_degrees", "quadrelix_lamp_lit",
                             "quadrelix_cycle_duration_seconds", "quadrelix_current_angle_degrees"})
        EXPECT_EQ(text.find(name), std::string::npos) << name;
}

// The cycle-time slots as one histogram: 86 buckets whose counts only grow,
// ending in +Inf, which equals _count; a record that cannot give such a
// histogram gives none rather than a wrong one.
TEST(UnitMetrics, CycleTimesFormOneCumulativeHistogram)
{
    const std::string text = UnitMetricsText(SampleOutcome());
    std::vector<std::pair<std::string, double>> buckets;
    double count = -1;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::string bucket = "quadrelix_cycle_duration_seconds_bucket{";
        if (line.starts_with(bucket)) {
            // The + 4 skips the characters le=" so the substring starts at the bound itself.
            const auto le = line.find("le=\"") + 4;
            // The count is taken from the last blank to the end of the line; stod skips the
            // leading blank.
            buckets.emplace_back(line.substr(le, line.find('"', le) - le), std::stod(line.substr(line.rfind(' '))));
        } else if (line.starts_with("quadrelix_cycle_duration_seconds_count{")) {
            count = std::stod(line.substr(line.rfind(' ')));
        }
        EXPECT_FALSE(line.starts_with("quadrelix_cycle_duration_seconds_sum")) << "the unit does not total times";
    }
    // There is one bucket per cycle slot, and the last one is +Inf.
    ASSERT_EQ(buckets.size(), std::size_t(CycleSlotCount));
    for (std::size_t i = 0; i + 1 < buckets.size(); ++i) {
        // The final pair ends in "+Inf", so its bounds are not compared numerically here; the name
        // is checked after the loop instead.
        if (i + 2 < buckets.size()) {
            EXPECT_LT(std::stod(buckets[i].first), std::stod(buckets[i + 1].first));
        }
        EXPECT_LE(buckets[i].second, buckets[i + 1].second) << buckets[i].first;
    }
    EXPECT_EQ(buckets.back().first, "+Inf");
    EXPECT_EQ(buckets.back().second, count);
    double total = 0;
    // For the sample the sum of the raw slots is 10965, which is the same as _count and the +Inf
    // bucket.
    for (const std::int32_t slot : SampleOutcome().Data.CycleCounts)
        total += slot;
    EXPECT_EQ(count, total);

    // Each case breaks one thing in an otherwise full record: a missing slot or a negative count.
    // The whole histogram must then be dropped, while the other metrics remain.
    struct TCase {
        const char* What;
        void (*Damage)(TUnitData&);
    } const cases[] = {
        {"a slot the file lacks", [](TUnitData& d) { d.Reached.Slots.reset(40); }},
        {"a count below 0", [](TUnitData& d) { d.CycleCounts[7] = -1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TReadoutOutcome o = SampleOutcome();
        c.Damage(o.Data);
        const std::string damaged = UnitMetricsText(o);
        EXPECT_PROMTOOL(damaged, true);
        EXPECT_EQ(damaged.find("quadrelix_cycle_duration_seconds"), std::string::npos);
        EXPECT_NE(damaged.find("quadrelix_lamp_lit"), std::string::npos) << "the rest stays";
    }

    // The largest counts the unit can hold do not overflow the sums.
    TReadoutOutcome full = SampleOutcome();
    // 2147483647 * 86 = 184683593642, which a 32-bit sum could not hold; the expected line demands
    // the exact total.
    full.Data.CycleCounts.fill(std::numeric_limits<std::int32_t>::max());
    EXPECT_TRUE(
        HasLine(UnitMetricsText(full),
                R"(quadrelix_cycle_duration_seconds_count{unit="press-7",location="Hall 2, line 4"} 184683593642)"));
}

// Backslash, quote and newline are escaped. Valid UTF-8 passes through unchanged, and a byte that
// is not valid UTF-8 becomes the bytes shown in the Escaped column.
TEST(UnitMetrics, LabelValuesAreEscaped)
{
    struct TCase {
        std::string Value;
        const char* Escaped;
    } const cases[] = {
        {"plain", "plain"},
        {R"(a "quoted" \ path)", R"(a \"quoted\" \\ path)"},
        {"two\nlines", R"(two\nlines)"},
        {"M\xC3\xBCller", "M\xC3\xBCller"},
        {"latin1 \xFC", "latin1 \xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Escaped);
        EXPECT_EQ(EscapeLabelValue(c.Value), c.Escaped);
        TReadoutOutcome o = SampleOutcome();
        // The same value is placed in the unit name, the location and the firmware label, so that
        // promtool sees it in the plain labels and in unit_info.
        o.Name = c.Value;
        o.Data.Location = c.Value;
        o.Data.edtFirmwareRev = c.Value;
        EXPECT_PROMTOOL(UnitMetricsText(o), true);
    }
}

// Counters beyond a double's range stay valid samples: the largest number,
// as the data file reads them.
TEST(UnitMetrics, ValuesBeyondADoubleAreTheLargestSample)
{
    // Both texts overflow a double; the samples become the largest finite double, with the sign
    // kept, instead of Inf.
    TReadoutOutcome o = SampleOutcome();
    o.Data.edtCntCycles = "1E400";
    o.Data.edtLockAngle = "-1E400";
    const std::string text = UnitMetricsText(o);
    EXPECT_PROMTOOL(text, true);
    EXPECT_TRUE(
        HasLine(text, R"(quadrelix_cycles_total{unit="press-7",location="Hall 2, line 4"} 1.7976931348623157e+308)"))
        << text;
    EXPECT_TRUE(HasLine(
        text, R"(quadrelix_lock_angle_degrees{unit="press-7",location="Hall 2, line 4"} -1.7976931348623157e+308)"));
}

// promtool as this test runs it does refuse a broken text, so its passes
// above mean something.
TEST(UnitMetrics, PromtoolRefusesWhatItShould)
{
    // The first text declares a counter whose name lacks _total, and the second leaves a label set
    // unclosed; promtool must reject both.
    EXPECT_PROMTOOL(std::string("# HELP quadrelix_cycles counted\n# TYPE quadrelix_cycles counter\n"
                                "quadrelix_cycles{unit=\"a\"} 1\n"),
                    false);
    EXPECT_PROMTOOL(std::string("quadrelix_x{unit=\"a\"} 1\nquadrelix_x{unit=\"a\" 2\n"), false);
}

// The health is the history's verdict handed in with the outcome: its level
// as a number and the first reason as labels; a read-out that was not kept
// (or not judged) has neither.
TEST(UnitMetrics, HealthOfAKeptReadoutWithItsFirstReason)
{
    // The gauge maps pass, warn and alarm to 0, 1 and 2. The warn reason's quotes and newline come
    // back escaped in the info labels.
    const std::string l = R"(unit="press-7",location="Hall 2, line 4")";
    struct TCase {
        TKeptHealth Health;
        const char* Gauge;  // empty: no health lines
        const char* InfoLabels;
    } const cases[] = {
        {{"pass", "", ""}, "0", R"(level="pass",rule="",reason="")"},
        {{"warn", "stop-drift-frw", "stop angle forward: mean \"3.2\xC2\xB0\"\nbeyond"},
         "1",
         "level=\"warn\",rule=\"stop-drift-frw\",reason=\"stop angle forward: mean \\\"3.2\xC2\xB0\\\"\\nbeyond\""},
        {{"alarm", "lamp", "Common Fault is lit"}, "2", R"(level="alarm",rule="lamp",reason="Common Fault is lit")"},
        {{}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Health.Level);
        TReadoutOutcome o = SampleOutcome();
        o.Health = c.Health;
        const std::string text = UnitMetricsText(o);
        EXPECT_PROMTOOL(text, true);
        // An empty Gauge marks the default TKeptHealth case, for which no health lines of either
        // name may appear.
        if (*c.Gauge == '\0') {
            EXPECT_EQ(text.find("quadrelix_unit_health"), std::string::npos) << text;
            continue;
        }
        EXPECT_TRUE(HasLine(text, "quadrelix_unit_health{" + l + "} " + c.Gauge)) << text;
        EXPECT_TRUE(HasLine(text, "quadrelix_unit_health_info{" + l + "," + c.InfoLabels + "} 1")) << text;
    }
}

// Failures in a row and the last success come from the unit's previous
// file: a run of read-outs written as the programs write them.
TEST(UnitMetrics, FailuresInARowAndTheLastSuccessCarryOverFromThePreviousFile)
{
    // Each step rewrites the same file, so the counts come from the file the step before left
    // behind. After the success at 200, the failures at 300, 400 and 500 count up to 1, 2 and 3
    // while keeping 200, and the success at 600 resets the count to 0.
    TTempDir dir;
    const std::string path = dir.File("press-7.prom");
    const std::string l = R"(unit="press-7",location="Hall 9")";
    struct TStep {
        bool Succeeded;
        int Finished;
        const char* Failures;
        const char* LastSuccess;  // empty: none known
    } const steps[] = {
        {false, 100, "1", ""},  // no file before it
        {true, 200, "0", "200"},  {false, 300, "1", "200"}, {false, 400, "2", "200"},
        {false, 500, "3", "200"}, {true, 600, "0", "600"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Finished);
        TReadoutOutcome o = SampleOutcome();
        o.Data.Location = o.Location = "Hall 9";
        o.Succeeded = step.Succeeded;
        o.Failure = step.Succeeded ? TFailureKind::None : TFailureKind::NoAnswer;
        o.Finished = std::chrono::system_clock::time_point(std::chrono::seconds(step.Finished));
        WriteUnitMetrics(path, o);
        const std::string text = ReadText(path);
        EXPECT_TRUE(HasLine(text, "quadrelix_readout_consecutive_failures{" + l + "} " + step.Failures)) << text;
        if (*step.LastSuccess) {
            EXPECT_TRUE(
                HasLine(text, "quadrelix_readout_last_success_timestamp_seconds{" + l + "} " + step.LastSuccess))
                << text;
        } else {
            EXPECT_EQ(text.find("quadrelix_readout_last_success_timestamp_seconds"), std::string::npos) << text;
        }
        EXPECT_PROMTOOL(text, true);
    }
}

// A previous file that is damaged or not ours carries nothing it does not
// plainly say; a label value may hold blanks and braces.
TEST(UnitMetrics, APreviousFileCarriesOnlyWhatItPlainlySays)
{
    // Only a well-formed sample with the exact name and a finite, non-negative value carries over.
    // A quoted "} 9" inside a label value must not be read as the value, a fractional timestamp is
    // kept, and a name sharing the prefix, a HELP line, a negative value, NaN, 1e300, trailing
    // junk and +Inf all carry nothing.
    struct TCase {
        const char* Text;
        int Failures;
        std::optional<double> LastSuccess;
    } const cases[] = {
        {"", 0, {}},
        {"not metrics at all\n\x01\xFF", 0, {}},
        {"quadrelix_readout_consecutive_failures{unit=\"a} 9\",location=\"x\"} 2\n"
         "quadrelix_readout_last_success_timestamp_seconds{unit=\"a\"} 1767225600.5",
         2, 1767225600.5},
        {"quadrelix_readout_consecutive_failures{unit=\"a\"} -4\n", 0, {}},
        {"quadrelix_readout_consecutive_failures{unit=\"a\"} NaN\n", 0, {}},
        {"quadrelix_readout_consecutive_failures{unit=\"a\"} 1e300\n", 0, {}},
        {"quadrelix_readout_consecutive_failures{unit=\"a\"} 3x\n", 0, {}},
        {"quadrelix_readout_consecutive_failures_other{unit=\"a\"} 5\n", 0, {}},
        {"# HELP quadrelix_readout_consecutive_failures 7\n", 0, {}},
        {"quadrelix_readout_last_success_timestamp_seconds{unit=\"a\"} +Inf\n", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const TMetricsCarry carry = CarryOfMetrics(c.Text);
        EXPECT_EQ(carry.FailuresInRow, c.Failures);
        EXPECT_EQ(carry.LastSuccess, c.LastSuccess);
    }
}
