#include <string>
#include <vector>

#include "common/CommaToPoint.h"
#include "common/Numbers.h"
#include "unit/DataFile.h"
#include "unit/FileText.h"

namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The runs of characters between ";" separators; several ";" in a row are one
// separator, so no piece is empty. The line end, when there is one, belongs to
// the last piece: "Sensor Defect:;" has a (blank) value, "Sensor Defect:" none.
std::vector<std::string> Pieces(std::string_view line, bool lineEnd)
{
    std::string whole(line);
    if (lineEnd)
        whole += '\n';
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= whole.size()) {
        std::size_t end = whole.find(';', start);
        if (end == std::string::npos)
            end = whole.size();
        if (end > start)
            pieces.push_back(whole.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// The text a piece gives a field: never the line end.
std::string ValueText(const std::vector<std::string>& pieces)
{
    if (pieces.size() < 2)
        return {};
    std::string value = pieces[1];
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

// A row of a table section: it has fields, and is neither the section's
// heading nor its column header.
bool IsTableRow(std::string_view line, std::string_view heading, std::string_view columnHeader)
{
    return Contains(line, ";") && !Contains(line, heading) && !Contains(line, columnHeader);
}

int Truncated(const std::string& piece) { return TruncToInt32(ReadNumber(piece)); }

double AngleNumber(std::string piece)
{
    CommaToPoint(piece);
    return ReadNumber(piece);
}

class TReader {
public:
    explicit TReader(TUnitData& data) : data_(data) {}

    void DataLine(std::string_view line, bool lineEnd)
    {
        if (Contains(line, "State:"))
            section_ = TSection::State;
        if (Contains(line, "Statistic:"))
            section_ = TSection::Statistic;
        if (Contains(line, "Cycle Times:")) {
            nextSlot_ = 0;
            section_ = TSection::CycleTimes;
        }
        switch (section_) {
        case TSection::None: return;
        case TSection::State: StateLine(line, Pieces(line, lineEnd)); return;
        case TSection::Statistic:
            if (IsTableRow(line, "Statistic", "Number;"))
                StatisticRow(Pieces(line, lineEnd));
            return;
        case TSection::CycleTimes:
            if (IsTableRow(line, "Cycle Times", "Time Slot;"))
                SlotLine(Pieces(line, lineEnd));
            return;
        }
    }

private:
    enum class TSection { None, State, Statistic, CycleTimes };

    void StateLine(std::string_view line, const std::vector<std::string>& pieces)
    {
        for (const TStateLine& row : StateLines()) {
            if (!line.starts_with(row.Label))
                continue;
            if (row.Kind == TStateLineKind::Flag) {
                if (pieces.size() < 2)
                    throw EDataFileRead("flag line without a value");
                SetLamp(data_, row.Lamp, Contains(pieces[1], "yes"));
                return;
            }
            std::string value = ValueText(pieces);
            // Saving puts one apostrophe before the revision; it is not part of it.
            if (row.Kind == TStateLineKind::FirmwareRevision && value.starts_with('\''))
                value.erase(0, 1);
            SetText(data_, row.Text, std::move(value));
            return;
        }
    }

    void StatisticRow(const std::vector<std::string>& pieces)
    {
        if (pieces.size() < 1 + AngleListCount)
            throw EDataFileRead("statistic row with fewer than five fields");
        const int row = Truncated(pieces[0]);
        if (row < 0 || row >= AngleRowCount)
            throw EDataFileRead("statistic row number out of range");
        // The columns in the order of TAngleList.
        for (std::size_t c = 0; c < AngleListCount; ++c) {
            data_.Angles[c][std::size_t(row)] = AngleNumber(pieces[c + 1]);
            data_.Reached.Angles[c].set(std::size_t(row));
        }
    }

    void SlotLine(const std::vector<std::string>& pieces)
    {
        if (pieces.size() < 2)
            throw EDataFileRead("cycle time line without a count");
        if (nextSlot_ >= CycleSlotCount)
            throw EDataFileRead("more cycle time lines than slots");
        data_.CycleCounts[std::size_t(nextSlot_)] = Truncated(pieces[1]);
        data_.Reached.Slots.set(std::size_t(nextSlot_));
        ++nextSlot_;
    }

    TUnitData& data_;
    TSection section_ = TSection::None;
    int nextSlot_ = 0;  // the histogram slot of the next cycle time line
};

// The lines of a text, each without its line end (CR LF or LF).
class TLines {
public:
    explicit TLines(std::string_view text) : text_(text) {}

    // The next line; false at the end. lineEnd tells whether it had one (the
    // last line of a file may not).
    bool Next(std::string_view& line, bool& lineEnd)
    {
        if (position_ >= text_.size())
            return false;
        const std::size_t feed = text_.find('\n', position_);
        lineEnd = feed != std::string_view::npos;
        const std::size_t end = lineEnd ? feed : text_.size();
        line = text_.substr(position_, end - position_);
        if (lineEnd && line.ends_with('\r'))
            line.remove_suffix(1);
        position_ = lineEnd ? feed + 1 : text_.size();
        return true;
    }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

}  // namespace

void ReadDataFile(std::string_view bytes, TUnitData& data)
{
    const std::string text = DecodeDataFileText(bytes);
    // Everything lands in a copy first, so a throw leaves the record as it was.
    TUnitData read = data;
    TLines lines(text);
    std::string_view line;
    bool lineEnd = true;
    // The head takes its lines whether they carry the headers or not.
    if (lines.Next(line, lineEnd) && Contains(line, "Location") && lines.Next(line, lineEnd))
        SetText(read, &TUnitData::Location, DecodeLineBreaks(line));
    if (lines.Next(line, lineEnd) && Contains(line, "Description") && lines.Next(line, lineEnd))
        SetText(read, &TUnitData::Description, DecodeLineBreaks(line));
    TReader reader(read);
    while (lines.Next(line, lineEnd))
        reader.DataLine(line, lineEnd);
    data = std::move(read);
}
