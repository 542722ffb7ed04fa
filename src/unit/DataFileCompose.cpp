#include <algorithm>
#include <string>

#include "common/CommaToPoint.h"
#include "common/Numbers.h"
#include "unit/CodeTables.h"
#include "unit/DataFile.h"
#include "unit/FileText.h"

namespace {

// Written explicitly: Linux has no text mode that would make them.
constexpr std::string_view kLineEnd = "\r\n";

class TLineWriter {
public:
    void Line(std::string_view bytes)
    {
        out_ += bytes;
        out_ += kLineEnd;
    }
    std::string Take() { return std::move(out_); }

private:
    std::string out_;
};

std::string PointBytes(std::string_view text)
{
    std::string bytes = EncodeWindows1252(text);
    CommaToPoint(bytes);
    return bytes;
}

// A single-line value with a line break in it would split its file line and
// shift every line after it; each break character becomes a blank instead.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

std::string StateValue(const TUnitData& data, const TStateLine& line)
{
    switch (line.Kind) {
    case TStateLineKind::Flag: return data.*line.Lamp ? "yes" : "no";
    case TStateLineKind::FirmwareRevision: return "'" + EncodeWindows1252(OneLine(data.*line.Text));
    case TStateLineKind::CurrentAngle:
    case TStateLineKind::Text: break;
    }
    const std::string text = OneLine(data.*line.Text);
    return line.CommaToPoint ? PointBytes(text) : EncodeWindows1252(text);
}

void ComposeHeadAndState(TLineWriter& w, const TUnitData& data, std::string_view dateTimeText)
{
    w.Line("Location:");
    w.Line(EncodeWindows1252(EncodeLineBreaks(data.Location)));
    w.Line("Description:");
    w.Line(EncodeWindows1252(EncodeLineBreaks(data.Description)));
    w.Line("");
    w.Line("");
    w.Line("State:");
    w.Line("Date/Time:;" + EncodeWindows1252(dateTimeText) + ";");
    for (const TStateLine& line : StateLines())
        w.Line(std::string(line.Label) + ";" + StateValue(data, line) + ";");
}

}  // namespace

std::string ComposeDataFile(const TUnitData& data, std::string_view dateTimeText, std::string_view decimalSeparator)
{
    TLineWriter w;
    ComposeHeadAndState(w, data, dateTimeText);

    w.Line("");
    w.Line("");
    w.Line("Statistic:");
    w.Line("Number; Brake Angle backward; Stop Angle backward; Stop Angle forward; Brake Angle forward");
    for (int i = 0; i < AngleRowCount; ++i) {
        std::string row = FormatInt(i) + ";";
        // The columns in the order of TAngleList.
        for (const auto& list : data.Angles)
            row += PointBytes(GeneralNumberText(list[std::size_t(i)], decimalSeparator)) + ";";
        w.Line(row);
    }

    w.Line("");
    w.Line("");
    w.Line("Cycle Times:");
    w.Line("Time Slot; Number of Hits");
    for (int slot = 0; slot < CycleSlotCount; ++slot)
        w.Line(EncodeWindows1252(CycleSlotLabel(slot, TSlotLabel::Written)) + "; " +
               FormatInt(data.CycleCounts[std::size_t(slot)]) + ";");
    std::string bytes = w.Take();
    // A file is read as UTF-8 when its bytes are valid UTF-8 (a file written
    // by hand). Windows-1252 bytes that happen to be valid UTF-8 ("\xC9\xBA"
    // for "É" and "º") would then read back as other characters; such a file
    // is written in UTF-8, the form it will be read in, so that it reads back
    // as saved. Any other file stays Windows-1252, byte for byte.
    const bool high =
        std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (high && IsValidUtf8(bytes))
        return DecodeWindows1252(bytes);
    return bytes;
}
