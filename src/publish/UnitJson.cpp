/*
 * Writes a record, one read-out outcome or a whole inventory as indented JSON text ending in a
 * line feed. TJson tracks the nesting depth and whether the innermost container already has an
 * item, so callers only name keys and values while commas and indents come out right. WriteData
 * emits the record's fields, lamps, angle lists and cycle-time slots from their tables.
 * WriteOutcome wraps a record with name, port, failure and timing, and InventoryJson nests several
 * outcomes in one array.
 */
#include "publish/UnitJson.h"

#include <charconv>
#include <cmath>
#include <ctime>

#include "unit/FileText.h"
#include "unit/CodeTables.h"
#include "unit/SystemTexts.h"

// JSON text of a string: valid UTF-8, quotes, backslashes and control
// characters escaped.
std::string JsonQuoted(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    // The text is made valid UTF-8 first, so only bytes below 0x80 need a decision here; every
    // other byte is copied as it comes.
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

namespace {

// The shortest text that reads back as the same double; JSON has no
// infinity or NaN, so those are null.
std::string Number(double value)
{
    // to_chars without a format gives the shortest form that reads back as the same double, and
    // that fits in 32 bytes.
    if (!std::isfinite(value))
        return "null";
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A small writer that keeps the commas and the indentation.
class TJson {
public:
    // The text built so far; Open('{'), Field("a", "1"), Field("b", "2"), Close('}') leave "{\n
    // \"a\": 1,\n  \"b\": 2\n}".
    std::string Text;

    // Open writes the bracket without a line break; the first Key or Item inside then starts the
    // new line at the deeper indent.
    void Open(char bracket)
    {
        Text += bracket;
        ++depth_;
        first_ = true;
    }
    void Close(char bracket)
    {
        // The depth drops before the line break so the closing bracket lines up with its opener's
        // line; an empty container closes as {} or [] on one line.
        --depth_;
        if (!first_)
            NewLine();
        Text += bracket;
        // The closed container counts as an item of its parent, so the parent's next item gets a
        // comma.
        first_ = false;
    }
    void Key(std::string_view name)
    {
        Item();
        Text += JsonQuoted(name);
        Text += ": ";
    }
    void Item()
    {
        // Each item after the first in a container is preceded by a comma, and each item starts on
        // a fresh indented line.
        if (!first_)
            Text += ',';
        NewLine();
        first_ = false;
    }
    // Raw adds no comma or line break, so it must follow a Key or Item that placed it.
    void Raw(std::string_view text) { Text += text; }
    void Field(std::string_view name, std::string_view raw)
    {
        Key(name);
        Raw(raw);
    }
    void String(std::string_view name, std::string_view text) { Field(name, JsonQuoted(text)); }

    // A line of numbers stays on one line: 50 angles are read as a row.
    void NumberArray(std::string_view name, const double* values, std::size_t count)
    {
        // The brackets are written directly instead of through Open and Close, so the numbers stay
        // on the key's line and the depth is left unchanged.
        Key(name);
        Text += '[';
        for (std::size_t i = 0; i < count; ++i) {
            if (i)
                Text += ", ";
            Text += Number(values[i]);
        }
        Text += ']';
    }

private:
    void NewLine()
    {
        Text += '\n';
        Text.append(std::size_t(depth_) * 2, ' ');
    }
    // Nesting level; each level indents by two spaces.
    int depth_ = 0;
    // True until the innermost open container gets its first item; it decides whether a comma
    // comes first and whether Close breaks the line.
    bool first_ = true;
};

void WriteData(TJson& j, const TUnitData& data)
{
    j.Open('{');
    j.Key("fields");
    j.Open('{');
    // One object per text field, keyed by the field's name, holding its caption and the text as
    // shown.
    for (const auto& field : TextFields()) {
        j.Key(field.Name);
        j.Open('{');
        j.String("caption", field.Caption);
        j.String("text", data.*field.Member);
        j.Close('}');
    }
    j.Close('}');

    j.Key("lamps");
    j.Open('{');
    for (const auto& lamp : LampFields()) {
        j.Key(lamp.Name);
        j.Open('{');
        j.String("caption", lamp.Caption);
        j.String("group", lamp.Group);
        // lit is written raw so that it is a JSON boolean rather than a quoted word.
        j.Field("lit", data.*lamp.Member ? "true" : "false");
        j.Close('}');
    }
    j.Close('}');

    j.Key("angles");
    j.Open('{');
    for (int list = 0; list < AngleListCount; ++list) {
        const auto& info = AngleLists()[std::size_t(list)];
        j.Key(info.Name);
        j.Open('{');
        j.String("title", info.Title);
        // Each list writes AngleRowCount values, read from the start of the record's list at that
        // index.
        j.NumberArray("degrees", data.Angles[std::size_t(list)].data(), AngleRowCount);
        j.Close('}');
    }
    j.Close('}');

    j.Key("cycleTimes");
    j.Open('[');
    for (int slot = 0; slot < CycleSlotCount; ++slot) {
        // Item places each slot on its own line, and the slot object is then written whole as raw
        // text.
        j.Item();
        // The label is CycleSlotLabel's written form; the count is the stored integer as it is,
        // negative or not.
        j.Raw("{\"slot\": " + JsonQuoted(CycleSlotLabel(slot, TSlotLabel::Written)) +
              ", \"count\": " + std::to_string(data.CycleCounts[std::size_t(slot)]) + "}");
    }
    j.Close(']');

    j.String("currentAngle", data.CurrentAngle);
    j.String("location", data.Location);
    j.String("description", data.Description);
    j.Close('}');
}

std::string UtcText(std::chrono::system_clock::time_point when)
{
    // to_time_t drops the fraction of a second, and gmtime_r splits the seconds into UTC parts;
    // the 20 characters of this format fit the buffer for four-digit years.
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
    // A succeeded outcome takes its location from its record; a failed one takes it from the
    // outcome's own label value, because its Data means nothing then.
    j.String("location", o.Succeeded ? o.Data.Location : o.Location);
    j.String("outcome", o.Succeeded ? "succeeded" : "failed");
    j.Key("failure");
    // The failure key is always present, as null on success or as an object, so readers need not
    // test whether it exists.
    if (o.Succeeded) {
        j.Raw("null");
    } else {
        j.Open('{');
        j.String("kind", FailureKindName(o.Failure));
        j.String("message", MessageOf(o.Error.Kind));
        // systemError is the raw number, written unquoted as a JSON integer.
        j.Field("systemError", std::to_string(o.Error.SystemError));
        j.String("reason", o.Error.Reason);
        j.Close('}');
    }
    j.Field("tries", std::to_string(o.Tries));
    // Through Number, a non-finite duration becomes null.
    j.Field("seconds", Number(o.Seconds));
    j.String("finished", UtcText(o.Finished));
    j.Key("readout");
    // Only a succeeded outcome's record is written; a failed one gives null.
    if (o.Succeeded)
        WriteData(j, o.Data);
    else
        j.Raw("null");
    j.Close('}');
}

}  // namespace

std::string UnitDataJson(const TUnitData& data)
{
    TJson j;
    WriteData(j, data);
    // Each entry point adds one line feed after the closing bracket.
    return j.Text + "\n";
}

std::string OutcomeJson(const TReadoutOutcome& outcome)
{
    TJson j;
    WriteOutcome(j, outcome);
    return j.Text + "\n";
}

std::string InventoryJson(const std::vector<TReadoutOutcome>& outcomes)
{
    TJson j;
    j.Open('{');
    j.Key("units");
    j.Open('[');
    for (const auto& outcome : outcomes) {
        // Item places the comma and the line break before each outcome, and WriteOutcome then
        // opens its object in that place.
        j.Item();
        WriteOutcome(j, outcome);
    }
    j.Close(']');
    j.Close('}');
    return j.Text + "\n";
}
