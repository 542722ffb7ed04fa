#include "publish/UnitJson.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <vector>

#include "publish/ShownValues.h"
#include "unit/CodeTables.h"
#include "unit/FileText.h"
#include "unit/SystemTexts.h"

// JSON text of a string: valid UTF-8, quotes, backslashes and control
// characters escaped.
std::string JsonQuoted(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : ValidUtf8(text)) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

std::string JsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    // First to 15 significant digits, as the data file writes the value, then
    // the shortest text of that: the digits beyond the 15th are the noise of
    // a decimal fraction held in binary.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    double kept = value;
    std::from_chars(buffer, result.ptr, kept);
    result = std::to_chars(buffer, buffer + sizeof buffer, kept);
    return std::string(buffer, result.ptr);
}

namespace {

// A small writer that keeps the commas, and the line breaks and indentation
// of the indented layout. An inline object or array stays on one line there
// too: a slot, or 50 angles read as a row.
class TJson {
public:
    explicit TJson(TJsonLayout layout) : indented_(layout == TJsonLayout::Indented) {}

    std::string Text;

    void Open(char bracket, bool inlined = false)
    {
        Text += bracket;
        inlined_.push_back(inlined || (!inlined_.empty() && inlined_.back()));
        first_ = true;
    }
    void Close(char bracket)
    {
        const bool newLine = !first_ && !Inline();
        inlined_.pop_back();
        if (newLine)
            NewLine();
        Text += bracket;
        first_ = false;
    }
    void Key(std::string_view name)
    {
        Item();
        Text += JsonQuoted(name);
        Text += indented_ ? ": " : ":";
    }
    void Item()
    {
        if (!first_)
            Text += indented_ && Inline() ? ", " : ",";
        NewLine();
        first_ = false;
    }
    void Raw(std::string_view text) { Text += text; }
    void Field(std::string_view name, std::string_view raw)
    {
        Key(name);
        Raw(raw);
    }
    void String(std::string_view name, std::string_view text) { Field(name, JsonQuoted(text)); }
    void Number(std::string_view name, double value) { Field(name, JsonNumber(value)); }
    void Integer(std::string_view name, long long value) { Field(name, std::to_string(value)); }
    void Bool(std::string_view name, bool value) { Field(name, value ? "true" : "false"); }

private:
    bool Inline() const { return !inlined_.empty() && inlined_.back(); }
    void NewLine()
    {
        if (!indented_ || Inline())
            return;
        Text += '\n';
        Text.append(inlined_.size() * 2, ' ');
    }

    bool indented_;
    std::vector<bool> inlined_;  // one entry per open bracket
    bool first_ = true;
};

// A text field: its caption and control name, the text as shown and, for a
// field that shows a number, that number (null when the text shows none).
void WriteFields(TJson& j, const TUnitData& data)
{
    j.Key("fields");
    j.Open('{');
    for (const auto& field : TextFields()) {
        j.Key(field.Key);
        j.Open('{');
        j.String("caption", field.Caption);
        j.String("control", field.Name);
        j.String("text", data.*field.Member);
        if (!ShowsWords(field)) {
            const auto value = ShownNumber(data.*field.Member);
            j.Field("value", value ? JsonNumber(*value) : "null");
        }
        j.Close('}');
    }
    j.Close('}');
}

void WriteLamps(TJson& j, const TUnitData& data)
{
    j.Key("lamps");
    j.Open('{');
    for (const auto& lamp : LampFields()) {
        j.Key(lamp.Key);
        j.Open('{');
        j.String("caption", lamp.Caption);
        j.String("control", lamp.Name);
        j.String("group", lamp.Group);
        j.Bool("serious", lamp.Serious);
        j.Bool("lit", data.*lamp.Member);
        j.Close('}');
    }
    j.Close('}');
}

void WriteAngles(TJson& j, const TUnitData& data)
{
    j.Key("angles");
    j.Open('{');
    for (int list = 0; list < AngleListCount; ++list) {
        const auto& info = AngleLists()[std::size_t(list)];
        j.Key(info.Key);
        j.Open('{');
        j.String("title", info.Title);
        j.String("series", info.Name);
        j.Key("degrees");
        j.Open('[', true);
        for (const double angle : data.Angles[std::size_t(list)]) {
            j.Item();
            j.Raw(JsonNumber(angle));
        }
        j.Close(']');
        j.Close('}');
    }
    j.Close('}');
}

void WriteCycleTimes(TJson& j, const TUnitData& data)
{
    j.Key("cycle_times");
    j.Open('[');
    for (int slot = 0; slot < CycleSlotCount; ++slot) {
        j.Item();
        j.Open('{', true);
        j.String("slot", CycleSlotLabel(slot, TSlotLabel::Written));
        j.Number("seconds", CycleSlotSeconds(slot));
        j.Integer("count", data.CycleCounts[std::size_t(slot)]);
        j.Close('}');
    }
    j.Close(']');
}

void WriteData(TJson& j, const TUnitData& data)
{
    j.Open('{');
    WriteFields(j, data);
    WriteLamps(j, data);
    WriteAngles(j, data);
    WriteCycleTimes(j, data);
    j.Key("current_angle");
    j.Open('{');
    j.String("text", data.CurrentAngle);
    const auto degrees = ShownNumber(data.CurrentAngle);
    j.Field("value", degrees ? JsonNumber(*degrees) : "null");
    j.Close('}');
    j.String("location", data.Location);
    j.String("description", data.Description);
    j.Close('}');
}

std::string UtcText(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[32];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(buffer, n);
}

void WriteOutcome(TJson& j, const TReadoutOutcome& o)
{
    j.Open('{');
    j.String("name", o.Name);
    j.String("port", o.Port);
    j.String("location", o.Succeeded ? o.Data.Location : o.Location);
    j.String("outcome", o.Succeeded ? "succeeded" : "failed");
    j.Key("failure");
    if (o.Succeeded) {
        j.Raw("null");
    } else {
        j.Open('{');
        j.String("kind", FailureKindName(o.Failure));
        j.String("message", MessageOf(o.Error.Kind));
        j.Integer("system_error", o.Error.SystemError);
        j.String("reason", o.Error.Reason);
        j.Close('}');
    }
    j.Integer("tries", o.Tries);
    j.Number("seconds", o.Seconds);
    j.String("finished", UtcText(o.Finished));
    j.Key("readout");
    if (o.Succeeded)
        WriteData(j, o.Data);
    else
        j.Raw("null");
    j.Close('}');
}

}  // namespace

std::string UnitDataJson(const TUnitData& data, TJsonLayout layout)
{
    TJson j(layout);
    WriteData(j, data);
    return layout == TJsonLayout::Indented ? j.Text + "\n" : j.Text;
}

std::string OutcomeJson(const TReadoutOutcome& outcome, TJsonLayout layout)
{
    TJson j(layout);
    WriteOutcome(j, outcome);
    return layout == TJsonLayout::Indented ? j.Text + "\n" : j.Text;
}

std::string InventoryJson(const std::vector<TReadoutOutcome>& outcomes)
{
    TJson j(TJsonLayout::Indented);
    j.Open('{');
    j.Key("units");
    j.Open('[');
    for (const auto& outcome : outcomes) {
        j.Item();
        WriteOutcome(j, outcome);
    }
    j.Close(']');
    j.Close('}');
    return j.Text + "\n";
}
