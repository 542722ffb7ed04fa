/*
 * Writes one unit's latest read-out as text in the Prometheus exposition format, and carries two
 * counts over from the file this text replaces. UnitMetricsText always writes the success,
 * timestamp, duration and tries. A success then adds the record's numbers, word fields, lamps and
 * cycle histogram, and a failure adds its kind. The carried counts follow, and so does the health
 * verdict when a level was given. Every sample carries the unit and location labels that TMetrics
 * fixes when it is built. WriteUnitMetrics reads the old file, extracts the carried counts with
 * CarryOfMetrics and writes the new text to the same path.
 */
#include "publish/UnitMetrics.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>

#include "common/Numbers.h"
#include "publish/ShownValues.h"
#include "common/WholeFile.h"
#include "unit/CodeTables.h"
#include "unit/FileText.h"

namespace {

// Uses the exposition format's spellings of NaN and the infinities; finite values get to_chars'
// shortest form that reads back as the same double.
std::string Value(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

class TMetrics {
public:
    // The unit and location labels are escaped once here and put in front of every sample's
    // labels.
    TMetrics(std::string_view unit, std::string_view location)
        : labels_("unit=\"" + EscapeLabelValue(unit) + "\",location=\"" + EscapeLabelValue(location) + "\"")
    {}

    // The HELP and TYPE lines come once, before a family's first sample.
    void Family(std::string_view name, std::string_view type, std::string_view help)
    {
        // Family writes no sample itself; each caller calls it only when at least one sample of
        // that family follows.
        Text += "# HELP ";
        Text += name;
        Text += ' ';
        Text += help;
        Text += "\n# TYPE ";
        Text += name;
        Text += ' ';
        Text += type;
        Text += '\n';
    }

    void Sample(std::string_view name, double value, std::string_view extraLabels = {})
    {
        // E.g. Sample("x", 3, "d=\"f\"") for unit u at location l writes
        // x{unit="u",location="l",d="f"} 3.
        Text += name;
        Text += '{';
        Text += labels_;
        // Extra labels arrive already formatted and escaped by Label; here they are only joined
        // with a comma.
        if (!extraLabels.empty()) {
            Text += ',';
            Text += extraLabels;
        }
        Text += "} ";
        Text += Value(value);
        Text += '\n';
    }

    std::string Text;

private:
    std::string labels_;
};

std::string Label(std::string_view name, std::string_view value)
{
    // Label("lamp", "x") gives lamp="x", with any backslash, quote or line feed in the value
    // escaped.
    return std::string(name) + "=\"" + EscapeLabelValue(value) + "\"";
}

// A field's number, if the record reached it and shows a number.
std::optional<double> FieldNumber(const TUnitData& data, std::string TUnitData::*member)
{
    // A field's index in TextFields is also its bit in Reached.Texts, so the member is looked up
    // by position; a member that is not in the table gives nothing.
    const auto& fields = TextFields();
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].Member == member)
            return data.Reached.Texts.test(i) ? ShownNumber(data.*member) : std::nullopt;
    return std::nullopt;
}

// One field exported as one family with a single sample that has no extra labels.
struct TSimpleMetric {
    const char* Name;
    const char* Type;
    const char* Help;
    std::string TUnitData::*Member;
};

// A field that was not reached or is not a number leaves its whole family out.
constexpr TSimpleMetric kSimpleMetrics[] = {
    {"quadrelix_cycles_total", "counter", "Cycles the unit has counted.", &TUnitData::edtCntCycles},
    {"quadrelix_aborted_cycles_total", "counter", "Cycles the unit counted as aborted.", &TUnitData::edtCntAborted},
    {"quadrelix_cycle_time_seconds", "gauge", "The unit's last cycle time.", &TUnitData::edtTmeCycle},
    {"quadrelix_lock_angle_degrees", "gauge", "The lock angle set in the unit.", &TUnitData::edtLockAngle},
    {"quadrelix_last_stop_angle_degrees", "gauge", "The angle of the last stop.", &TUnitData::edtLastStopAngle},
};

// One family fed by a forward field and a backward field, told apart by a direction label.
struct TDirectedMetric {
    const char* Name;
    const char* Type;
    const char* Help;
    std::string TUnitData::*Forward;
    std::string TUnitData::*Backward;
};

constexpr TDirectedMetric kDirectedMetrics[] = {
    {"quadrelix_overruns_total", "counter", "Overruns the unit has counted, by direction.",
     &TUnitData::edtCntOverrunFrw, &TUnitData::edtCntOverrunBkw},
    {"quadrelix_brake_angle_degrees", "gauge", "The current brake angle, by direction.", &TUnitData::edtBrakeAngleFrw,
     &TUnitData::edtBrakeAngleBkw},
};

// The fields that are numbers: one sample each, a pair by direction, the live angle.
void WriteNumberValues(TMetrics& m, const TUnitData& data)
{
    for (const auto& metric : kSimpleMetrics) {
        // HELP and TYPE are written only together with a value, so an unread field leaves no empty
        // family.
        if (const auto value = FieldNumber(data, metric.Member)) {
            m.Family(metric.Name, metric.Type, metric.Help);
            m.Sample(metric.Name, *value);
        }
    }
    for (const auto& metric : kDirectedMetrics) {
        const auto forward = FieldNumber(data, metric.Forward);
        const auto backward = FieldNumber(data, metric.Backward);
        // The family appears when at least one direction has a number; e.g. a forward brake angle
        // alone gives one sample labelled direction="forward".
        if (!forward && !backward)
            continue;
        m.Family(metric.Name, metric.Type, metric.Help);
        if (forward)
            m.Sample(metric.Name, *forward, Label("direction", "forward"));
        if (backward)
            m.Sample(metric.Name, *backward, Label("direction", "backward"));
    }

    // The live angle has its own reached flag outside Reached.Texts, and its text may end in a
    // degree sign, which ShownNumber accepts.
    if (data.Reached.CurrentAngle) {
        if (const auto angle = ShownNumber(data.CurrentAngle)) {
            m.Family("quadrelix_current_angle_degrees", "gauge", "The angle measured last.");
            m.Sample("quadrelix_current_angle_degrees", *angle);
        }
    }
}

// The fields that show words, as labels of one sample named by their keys.
void WriteInfoValue(TMetrics& m, const TUnitData& data)
{
    // The labels are collected first so that one sample with value 1 carries every word field that
    // was reached; if none was reached, the sample still appears with only the unit and location
    // labels.
    std::string info;
    const auto& fields = TextFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!ShowsWords(fields[i]) || !data.Reached.Texts.test(i))
            continue;
        if (!info.empty())
            info += ',';
        info += Label(fields[i].Key, data.*fields[i].Member);
    }
    m.Family("quadrelix_unit_info", "gauge",
             "The unit's function, state, turn direction and firmware revision as labels.");
    m.Sample("quadrelix_unit_info", 1, info);
}

void WriteLampValues(TMetrics& m, const TUnitData& data)
{
    const auto& lamps = LampFields();
    // anyLamp writes HELP and TYPE only before the first reached lamp, and leaves them out
    // entirely when no lamp was reached.
    bool anyLamp = false;
    for (std::size_t i = 0; i < lamps.size(); ++i) {
        if (!data.Reached.Lamps.test(i))
            continue;
        if (!anyLamp)
            m.Family("quadrelix_lamp_lit", "gauge",
                     "1 when the State window's lamp is lit; serious lamps are faults that stop the unit.");
        anyLamp = true;
        // Each lamp is one sample, 1 or 0, told apart by its key, group and caption and by a
        // serious label written as true or false.
        m.Sample("quadrelix_lamp_lit", data.*lamps[i].Member ? 1 : 0,
                 Label("lamp", lamps[i].Key) + "," + Label("group", lamps[i].Group) + "," +
                     Label("caption", lamps[i].Caption) + "," + Label("serious", lamps[i].Serious ? "true" : "false"));
    }
}

// The unit's cycle-time slots as a histogram: a slot's label is its upper
// bound (the first slot holds 1.5 s and less), the last slot, 10 s and more,
// counts only in +Inf. The unit counts cycles per slot, not their total
// time, so there is no _sum. Only a whole, sound histogram is written: a
// record that lacks a slot, or has a count below 0 (only a damaged file
// gives one), has none rather than buckets that are not cumulative.
void WriteCycleHistogram(TMetrics& m, const TUnitData& data)
{
    // Nothing is written unless every slot was reached and no count is negative.
    if (!data.Reached.Slots.all())
        return;
    for (const std::int32_t count : data.CycleCounts)
        if (count < 0)
            return;
    constexpr const char* kName = "quadrelix_cycle_duration_seconds";
    m.Family(kName, "histogram",
             "Cycles by duration, from the unit's cycle-time slots (no _sum: the unit does not total the times).");
    const std::string bucket = std::string(kName) + "_bucket";
    // A 64-bit sum, so adding the 32-bit counts cannot overflow; e.g. slot counts 4, 0, 7 give
    // buckets 4, 4, 11.
    std::int64_t cumulative = 0;
    for (int slot = 0; slot < CycleSlotCount; ++slot) {
        cumulative += data.CycleCounts[std::size_t(slot)];
        const bool last = slot == CycleSlotCount - 1;
        // A bucket's le is its slot's upper bound from CycleSlotSeconds, except that the last slot
        // is written as +Inf, so its cycles are counted only there.
        m.Sample(bucket, double(cumulative), Label("le", last ? "+Inf" : Value(CycleSlotSeconds(slot))));
    }
    // The _count equals the +Inf bucket, as the histogram format requires.
    m.Sample(std::string(kName) + "_count", double(cumulative));
}

// This call order fixes the order of the families in the text: numbers, info, lamps, histogram.
void WriteUnitValues(TMetrics& m, const TUnitData& data)
{
    WriteNumberValues(m, data);
    WriteInfoValue(m, data);
    WriteLampValues(m, data);
    WriteCycleHistogram(m, data);
}

// Both names are written by WriteCarried and searched for by CarryOfMetrics, so each one links a
// run's output to the next run's input.
constexpr const char* kFailuresInRow = "quadrelix_readout_consecutive_failures";
constexpr const char* kLastSuccess = "quadrelix_readout_last_success_timestamp_seconds";

double SecondsOf(std::chrono::system_clock::time_point t)
{
    // Milliseconds since the clock's epoch, as fractional seconds; e.g. 1500 ms gives 1.5.
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count()) / 1000.0;
}

// The history's verdict; nothing when the read-out was not kept and judged.
void WriteHealth(TMetrics& m, const TKeptHealth& health)
{
    // Any other level, the empty one included, maps to -1 and writes no health families.
    const int value = health.Level == "pass" ? 0 : health.Level == "warn" ? 1 : health.Level == "alarm" ? 2 : -1;
    if (value < 0)
        return;
    m.Family("quadrelix_unit_health", "gauge",
             "The health rules' verdict after the last read-out kept in the history: 0 pass, 1 warn, 2 alarm "
             "(absent when no read-out was kept: it failed, or --no-history).");
    m.Sample("quadrelix_unit_health", value);
    // The info sample carries level, rule and reason as labels; rule and reason may be empty.
    m.Family("quadrelix_unit_health_info", "gauge",
             "The health's level, and the first rule at that level with its reason (empty at pass), as labels.");
    m.Sample("quadrelix_unit_health_info", 1,
             Label("level", health.Level) + "," + Label("rule", health.Rule) + "," + Label("reason", health.Reason));
}

// The counts that need the unit's earlier read-outs.
void WriteCarried(TMetrics& m, const TReadoutOutcome& outcome, const TMetricsCarry& before)
{
    m.Family(kFailuresInRow, "gauge", "Read-outs of the unit that failed in a row, the last one included.");
    // A success resets the run to 0; a failure adds one to the count carried from the previous
    // file, e.g. 2 carried becomes 3.
    m.Sample(kFailuresInRow, outcome.Succeeded ? 0 : before.FailuresInRow + 1);
    // A success takes its own finish time; a failure keeps the carried time, and if none was
    // carried the family is left out.
    const auto lastSuccess = outcome.Succeeded ? std::optional(SecondsOf(outcome.Finished)) : before.LastSuccess;
    if (lastSuccess) {
        m.Family(kLastSuccess, "gauge", "When the last read-out of the unit that succeeded ended.");
        m.Sample(kLastSuccess, *lastSuccess);
    }
}

// The value of a sample line, the last word of it (a label value may hold
// blanks and braces); nothing when the line is not of this family.
std::optional<double> SampleValue(std::string_view line, std::string_view name)
{
    // The name must be followed by a brace or a blank, so a longer name that shares this prefix,
    // such as name_x{...}, does not match.
    if (!line.starts_with(name) || line.size() == name.size() || (line[name.size()] != '{' && line[name.size()] != ' '))
        return std::nullopt;
    // Searching from the end skips blanks inside quoted label values; HELP and TYPE lines begin
    // with # and never match the name.
    const auto blank = line.rfind(' ');
    const std::string_view word = line.substr(blank + 1);
    std::size_t used = 0;
    const double value = ReadNumber(word, &used);
    // The whole last word must be a finite number; NaN, the infinities and partial numbers are
    // ignored.
    if (used == 0 || used != word.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace

TMetricsCarry CarryOfMetrics(std::string_view previous)
{
    TMetricsCarry carry;
    // Walks the text one line at a time; the last line may lack a line feed.
    while (!previous.empty()) {
        const auto end = previous.find('\n');
        const std::string_view line = previous.substr(0, end);
        previous.remove_prefix(end == std::string_view::npos ? previous.size() : end + 1);
        // A later sample of the same family overwrites an earlier one; a count outside 0 to under
        // a million restarts at 0, and the cast drops any fraction.
        if (const auto count = SampleValue(line, kFailuresInRow))
            carry.FailuresInRow = *count >= 0 && *count < 1e6 ? int(*count) : 0;
        else if (const auto time = SampleValue(line, kLastSuccess))
            carry.LastSuccess = time;
    }
    return carry;
}

void WriteUnitMetrics(const std::string& path, const TReadoutOutcome& outcome)
{
    // Our own file is a few kilobytes; a larger one is not ours.
    constexpr std::size_t kLargest = 1 << 20;
    // A missing or unreadable file leaves the previous text empty, so both counts start fresh.
    std::string previous;
    if (std::ifstream in{path, std::ios::binary}) {
        // At most kLargest bytes are read; a file that fills the whole buffer, i.e. 1 MiB or more,
        // is dropped as not ours.
        previous.resize(kLargest);
        in.read(previous.data(), std::streamsize(kLargest));
        previous.resize(in.gcount() < std::streamsize(kLargest) ? std::size_t(in.gcount()) : 0);
    }
    // The new text is built in full from the outcome and the carried counts before the file is
    // written.
    WriteFileWhole(path, UnitMetricsText(outcome, CarryOfMetrics(previous)));
}

std::string EscapeLabelValue(std::string_view value)
{
    std::string out;
    // After the UTF-8 check, only backslash, quote and line feed are escaped, the three characters
    // the label syntax requires.
    for (const char c : ValidUtf8(value)) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
    return out;
}

std::string UnitMetricsText(const TReadoutOutcome& outcome, const TMetricsCarry& before)
{
    // The location label comes from the record on success and from the outcome's own field
    // otherwise, as in the JSON output.
    const std::string& location = outcome.Succeeded ? outcome.Data.Location : outcome.Location;
    TMetrics m(outcome.Name, location);
    m.Family("quadrelix_readout_success", "gauge", "1 when the last read-out of the unit succeeded, else 0.");
    m.Sample("quadrelix_readout_success", outcome.Succeeded ? 1 : 0);
    m.Family("quadrelix_readout_timestamp_seconds", "gauge", "When the last read-out of the unit ended.");
    m.Sample("quadrelix_readout_timestamp_seconds", SecondsOf(outcome.Finished));
    m.Family("quadrelix_readout_duration_seconds", "gauge", "How long the last read-out took, its tries included.");
    m.Sample("quadrelix_readout_duration_seconds", outcome.Seconds);
    m.Family("quadrelix_readout_tries", "gauge", "How many tries the last read-out took.");
    m.Sample("quadrelix_readout_tries", outcome.Tries);
    if (outcome.Succeeded) {
        // A failed read-out writes none of the record's families, because its Data means nothing
        // then.
        WriteUnitValues(m, outcome.Data);
    } else {
        m.Family("quadrelix_readout_failure_info", "gauge", "Why the last read-out failed, as the label kind.");
        m.Sample("quadrelix_readout_failure_info", 1, Label("kind", FailureKindName(outcome.Failure)));
    }
    WriteCarried(m, outcome, before);
    // Also after a read-out that was kept but whose files could not be written.
    WriteHealth(m, outcome.Health);
    return m.Text;
}
