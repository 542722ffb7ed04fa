#include "publish/UnitMetrics.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "common/Numbers.h"
#include "unit/CodeTables.h"
#include "unit/FileText.h"

namespace {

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

// A number shown in a text field ("12.5", "1,5" with a comma locale's
// separator, "3.250", the live angle's "  171.5 °"); none for "-.-" or any
// text that is not wholly a number.
std::optional<double> ShownNumber(std::string text)
{
    for (char& c : text)
        if (c == ',')
            c = '.';
    std::size_t used = 0;
    const double value = ReadNumber(text, &used);
    if (used == 0)
        return std::nullopt;
    std::string_view rest = std::string_view(text).substr(used);
    const auto skipBlanks = [&] {
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
    };
    skipBlanks();
    if (rest.starts_with("\xC2\xB0"))  // the degree sign
        rest.remove_prefix(2);
    skipBlanks();
    if (!rest.empty())
        return std::nullopt;
    return value;
}

class TMetrics {
public:
    TMetrics(std::string_view unit, std::string_view location)
        : labels_("unit=\"" + EscapeLabelValue(unit) + "\",location=\"" + EscapeLabelValue(location) + "\"")
    {}

    // The HELP and TYPE lines come once, before a family's first sample.
    void Family(std::string_view name, std::string_view type, std::string_view help)
    {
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
        Text += name;
        Text += '{';
        Text += labels_;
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
    return std::string(name) + "=\"" + EscapeLabelValue(value) + "\"";
}

// A field's number, if the record reached it and shows a number.
std::optional<double> FieldNumber(const TUnitData& data, std::string TUnitData::*member)
{
    const auto& fields = TextFields();
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].Member == member)
            return data.Reached.Texts.test(i) ? ShownNumber(data.*member) : std::nullopt;
    return std::nullopt;
}

struct TSimpleMetric {
    const char* Name;
    const char* Type;
    const char* Help;
    std::string TUnitData::*Member;
};

constexpr TSimpleMetric kSimpleMetrics[] = {
    {"quadrelix_cycles_total", "counter", "Cycles the unit has counted.", &TUnitData::edtCntCycles},
    {"quadrelix_aborted_cycles_total", "counter", "Cycles the unit counted as aborted.", &TUnitData::edtCntAborted},
    {"quadrelix_cycle_time_seconds", "gauge", "The unit's last cycle time.", &TUnitData::edtTmeCycle},
    {"quadrelix_lock_angle_degrees", "gauge", "The lock angle set in the unit.", &TUnitData::edtLockAngle},
    {"quadrelix_last_stop_angle_degrees", "gauge", "The angle of the last stop.", &TUnitData::edtLastStopAngle},
};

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
        if (const auto value = FieldNumber(data, metric.Member)) {
            m.Family(metric.Name, metric.Type, metric.Help);
            m.Sample(metric.Name, *value);
        }
    }
    for (const auto& metric : kDirectedMetrics) {
        const auto forward = FieldNumber(data, metric.Forward);
        const auto backward = FieldNumber(data, metric.Backward);
        if (!forward && !backward)
            continue;
        m.Family(metric.Name, metric.Type, metric.Help);
        if (forward)
            m.Sample(metric.Name, *forward, Label("direction", "forward"));
        if (backward)
            m.Sample(metric.Name, *backward, Label("direction", "backward"));
    }

    if (data.Reached.CurrentAngle) {
        if (const auto angle = ShownNumber(data.CurrentAngle)) {
            m.Family("quadrelix_current_angle_degrees", "gauge", "The angle measured last.");
            m.Sample("quadrelix_current_angle_degrees", *angle);
        }
    }
}

// The texts that are no number, as labels of one sample.
void WriteInfoValue(TMetrics& m, const TUnitData& data)
{
    std::string info;
    const auto& fields = TextFields();
    const std::pair<const char*, std::string TUnitData::*> infoFields[] = {
        {"firmware", &TUnitData::edtFirmwareRev},
        {"function", &TUnitData::edtFunction},
        {"state", &TUnitData::edtState},
        {"turn_direction", &TUnitData::edtTurnDirection},
    };
    for (const auto& [label, member] : infoFields) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].Member == member && data.Reached.Texts.test(i)) {
                if (!info.empty())
                    info += ',';
                info += Label(label, data.*member);
            }
        }
    }
    m.Family("quadrelix_unit_info", "gauge", "The unit's firmware, function, state and turn direction as labels.");
    m.Sample("quadrelix_unit_info", 1, info);
}

void WriteLampValues(TMetrics& m, const TUnitData& data)
{
    const auto& lamps = LampFields();
    bool anyLamp = false;
    for (std::size_t i = 0; i < lamps.size(); ++i) {
        if (!data.Reached.Lamps.test(i))
            continue;
        if (!anyLamp)
            m.Family("quadrelix_lamp_lit", "gauge", "1 when the State window's lamp is lit.");
        anyLamp = true;
        m.Sample("quadrelix_lamp_lit", data.*lamps[i].Member ? 1 : 0,
                 Label("lamp", lamps[i].Name) + "," + Label("group", lamps[i].Group) + "," +
                     Label("caption", lamps[i].Caption));
    }
}

void WriteCycleSlotValues(TMetrics& m, const TUnitData& data)
{
    bool anySlot = false;
    for (int slot = 0; slot < CycleSlotCount; ++slot) {
        if (!data.Reached.Slots.test(std::size_t(slot)))
            continue;
        if (!anySlot)
            m.Family("quadrelix_cycle_time_slot_cycles_total", "counter",
                     "Cycles counted in each slot of the cycle-time histogram.");
        anySlot = true;
        m.Sample("quadrelix_cycle_time_slot_cycles_total", data.CycleCounts[std::size_t(slot)],
                 Label("slot", CycleSlotLabel(slot, TSlotLabel::Written)));
    }
}

void WriteUnitValues(TMetrics& m, const TUnitData& data)
{
    WriteNumberValues(m, data);
    WriteInfoValue(m, data);
    WriteLampValues(m, data);
    WriteCycleSlotValues(m, data);
}

}  // namespace

std::string EscapeLabelValue(std::string_view value)
{
    std::string out;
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

std::string UnitMetricsText(const TReadoutOutcome& outcome)
{
    const std::string& location = outcome.Succeeded ? outcome.Data.Location : outcome.Location;
    TMetrics m(outcome.Name, location);
    m.Family("quadrelix_readout_success", "gauge", "1 when the last read-out of the unit succeeded, else 0.");
    m.Sample("quadrelix_readout_success", outcome.Succeeded ? 1 : 0);
    m.Family("quadrelix_readout_timestamp_seconds", "gauge", "When the last read-out of the unit ended.");
    const auto since = outcome.Finished.time_since_epoch();
    m.Sample("quadrelix_readout_timestamp_seconds",
             double(std::chrono::duration_cast<std::chrono::milliseconds>(since).count()) / 1000.0);
    m.Family("quadrelix_readout_duration_seconds", "gauge", "How long the last read-out took, its tries included.");
    m.Sample("quadrelix_readout_duration_seconds", outcome.Seconds);
    m.Family("quadrelix_readout_tries", "gauge", "How many tries the last read-out took.");
    m.Sample("quadrelix_readout_tries", outcome.Tries);
    if (outcome.Succeeded) {
        WriteUnitValues(m, outcome.Data);
    } else {
        m.Family("quadrelix_readout_failure_info", "gauge", "Why the last read-out failed, as the label kind.");
        m.Sample("quadrelix_readout_failure_info", 1, Label("kind", FailureKindName(outcome.Failure)));
    }
    return m.Text;
}
