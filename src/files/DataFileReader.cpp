/*
 * Parses a data file's text into pending writes and then applies them to the windows. Read takes
 * the location and description head, then hands each later line to ParseDataLine. ParseDataLine
 * switches section on the marker lines "State:", "Statistic:" and "Cycle Times:" and passes the
 * line to the parser of the current section. Each parser checks its fields and either appends a
 * write or throws EDataFileRead. Apply performs the writes in file order on Form5, Form1, Form2
 * and Form3, then repaints the four series once.
 */
#include "files/DataFileReader.h"

#include <array>
#include <string>

#include "app/TForm1.h"
#include "common/CommaToPoint.h"
#include "common/Numbers.h"
#include "data/TForm2.h"
#include "data/TForm3.h"
#include "files/DataFileLayout.h"
#include "files/LineBreaks.h"
#include "files/TForm5.h"

namespace {

// The runs of characters between ";" separators; several ";" in a row are one
// separator, so no piece is empty. The line end, when there is one, belongs to
// the last piece: "Sensor Defect:;" has a (blank) value, "Sensor Defect:" none.
std::vector<QString> Pieces(const QString& line, bool lineEnd)
{
    const QString whole = lineEnd ? line + QLatin1Char('\n') : line;
    const QStringList parts = whole.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return std::vector<QString>(parts.begin(), parts.end());
}

// The text a piece gives a box: never the line end.
QString ValueText(const std::vector<QString>& pieces)
{
    // A line with no value, such as a label without ';', gives the box empty text rather than
    // failing.
    if (pieces.size() < 2)
        return QString();
    QString value = pieces[1];
    // Only the last piece can carry the line end, so for "Edit:;\n" the value "\n" becomes empty
    // here.
    if (value.endsWith(QLatin1Char('\n')))
        value.chop(1);
    return value;
}

// A row of a table section: it has fields, and is neither the section's
// heading nor its column header.
bool IsTableRow(const QString& line, const char* heading, const char* columnHeader)
{
    // These are substring tests: a line with no ';', such as a blank line or a lone heading, is
    // never a row.
    return line.contains(QLatin1Char(';')) && !line.contains(QLatin1String(heading)) &&
           !line.contains(QLatin1String(columnHeader));
}

double Number(const QString& piece) { return ReadNumber(piece.toStdString()); }

int Truncated(const QString& piece) { return TruncToInt32(Number(piece)); }

double AngleNumber(const QString& piece)
{
    std::string text = piece.toStdString();
    // Changed by CommaToPoint before ReadNumber, whereas Number passes the text through as it is.
    CommaToPoint(text);
    return ReadNumber(text);
}

// The comparison is exact and case-sensitive: any text other than these two gives white.
TColor FunctionColor(const QString& text)
{
    if (text == QLatin1String("Special 1/2 Turn Reverse"))
        return clYellow;
    if (text == QLatin1String("undefined"))
        return clRed;
    return clWhite;
}

// Statistic columns: sub-item c of ListView1 holds the series at index c.
constexpr std::array<TPointSeries * TForm3::*, 4> kAngleColumns = {&TForm3::BrakeBkw, &TForm3::StopBkw,
                                                                   &TForm3::StopFrw, &TForm3::BrakeFrw};

}  // namespace

void TDataFileReader::Read(const QString& text)
{
    // Offset of the next unread character, shared with the lambda across every call in Read.
    qsizetype position = 0;
    // The next line without its line end (CR LF or LF); false at the end.
    auto nextLine = [&](QString& line, bool& lineEnd) {
        if (position >= text.size())
            return false;
        // Splitting on LF alone serves both CR LF and LF endings; only a CR directly before the LF
        // is dropped, and a CR anywhere else stays.
        const qsizetype feed = text.indexOf(QLatin1Char('\n'), position);
        lineEnd = feed >= 0;
        const qsizetype end = lineEnd ? feed : text.size();
        line = text.mid(position, end - position);
        if (lineEnd && line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // After a last line without LF, position reaches the end, so the next call answers false.
        // A file ending in LF therefore yields no extra empty line.
        position = lineEnd ? feed + 1 : text.size();
        return true;
    };

    QString line;
    bool lineEnd = true;
    // The head takes its lines whether they carry the headers or not.
    if (nextLine(line, lineEnd) && line.contains(QLatin1String("Location")) && nextLine(line, lineEnd))
        location_ = DecodeLineBreaks(line);
    if (nextLine(line, lineEnd) && line.contains(QLatin1String("Description")) && nextLine(line, lineEnd))
        description_ = DecodeLineBreaks(line);
    while (nextLine(line, lineEnd))
        ParseDataLine(line, lineEnd);
}

void TDataFileReader::ParseDataLine(const QString& line, bool lineEnd)
{
    // The markers are tested in turn, so a line holding several picks the last. The marker line
    // itself is then handled in its new section.
    if (line.contains(QLatin1String("State:")))
        section_ = TSection::State;
    if (line.contains(QLatin1String("Statistic:")))
        section_ = TSection::Statistic;
    if (line.contains(QLatin1String("Cycle Times:"))) {
        // Each Cycle Times heading restarts at slot 0, so a second such section overwrites the
        // same slots.
        nextSlot_ = 0;
        section_ = TSection::CycleTimes;
    }

    switch (section_) {
    // Lines before the first marker are ignored.
    case TSection::None: return;
    case TSection::State: ParseStateLine(line, Pieces(line, lineEnd)); return;
    case TSection::Statistic:
        if (IsTableRow(line, "Statistic", "Number;"))
            ParseStatisticRow(Pieces(line, lineEnd));
        return;
    case TSection::CycleTimes:
        if (IsTableRow(line, "Cycle Times", "Time Slot;"))
            ParseSlotLine(Pieces(line, lineEnd));
        return;
    }
}

void TDataFileReader::ParseStateLine(const QString& line, const std::vector<QString>& pieces)
{
    // The first label the line starts with wins. A line that matches no label adds no write and is
    // not an error.
    for (const TStateLine& row : StateLines()) {
        if (!line.startsWith(QLatin1String(row.Label)))
            continue;
        switch (row.Kind) {
        case TStateLineKind::Flag:
            if (pieces.size() < 2)
                throw EDataFileRead("flag line without a value");
            // Any value containing "yes" lights the lamp in its colour; anything else, for example
            // "no", turns it silver.
            writes_.push_back(TLampWrite{row.Lamp, pieces[1].contains(QLatin1String("yes")) ? row.LitColor : clSilver});
            return;
        case TStateLineKind::FirmwareRevision: {
            // Saving puts one apostrophe before the revision; it is not part of it.
            QString revision = ValueText(pieces);
            if (revision.startsWith(QLatin1Char('\'')))
                revision.remove(0, 1);
            writes_.push_back(TTextWrite{row.Edit, revision});
            return;
        }
        case TStateLineKind::CurrentAngle: writes_.push_back(TTextWrite{nullptr, ValueText(pieces)}); return;
        case TStateLineKind::Text: writes_.push_back(TTextWrite{row.Edit, ValueText(pieces)}); return;
        }
    }
}

void TDataFileReader::ParseStatisticRow(const std::vector<QString>& pieces)
{
    if (pieces.size() < 1 + kAngleColumns.size())
        throw EDataFileRead("statistic row with fewer than five fields");
    // The row number comes from the first field, for example "3" gives 3, and it must lie in
    // 0..AngleRowCount-1.
    const int row = Truncated(pieces[0]);
    if (row < 0 || row >= AngleRowCount)
        throw EDataFileRead("statistic row number out of range");
    // Field c+1 goes to sub-item c and to the series kAngleColumns[c]: field 1 to BrakeBkw, field
    // 4 to BrakeFrw.
    for (std::size_t c = 0; c < kAngleColumns.size(); ++c)
        writes_.push_back(TAngleWrite{kAngleColumns[c], int(c), row, AngleNumber(pieces[c + 1])});
}

void TDataFileReader::ParseSlotLine(const std::vector<QString>& pieces)
{
    if (pieces.size() < 2)
        throw EDataFileRead("cycle time line without a count");
    // Slots are numbered in file order; the first field of the line is not used.
    if (nextSlot_ >= CycleSlotCount)
        throw EDataFileRead("more cycle time lines than slots");
    writes_.push_back(TSlotWrite{nextSlot_, Truncated(pieces[1])});
    ++nextSlot_;
}

void TDataFileReader::Apply() const
{
    // Form5's text is replaced only when the file had the matching header.
    if (location_)
        Form5->SetLocation(*location_);
    if (description_)
        Form5->SetDescription(*description_);

    for (const TWrite& write : writes_) {
        if (const auto* text = std::get_if<TTextWrite>(&write)) {
            if (!text->Edit) {
                Form1->CurrentAngle = text->Text;
                continue;
            }
            TEdit* edit = Form2->*text->Edit;
            edit->SetText(text->Text);
            // The background an upload gives the same function text.
            if (text->Edit == &TForm2::edtFunction)
                edit->SetColor(FunctionColor(text->Text));
        } else if (const auto* lamp = std::get_if<TLampWrite>(&write)) {
            (Form2->*lamp->Lamp)->SetBrushColor(lamp->Color);
        } else if (const auto* angle = std::get_if<TAngleWrite>(&write)) {
            (Form3->*angle->Series)->SetYValue(angle->Row, angle->Value);
            // The list shows FormatFixed's text of the value, while the series keeps the double
            // itself.
            Form3->ListView1->SetSubItem(angle->Row, angle->Column,
                                         QString::fromStdString(FormatFixed(angle->Value, 1, 5)));
        } else if (const auto* slot = std::get_if<TSlotWrite>(&write)) {
            // The count goes into column 0 of the slot's row in ListView2.
            Form3->ListView2->SetSubItem(slot->Row, 0, QString::fromStdString(FormatInt(slot->Count, 6)));
        }
    }

    // Repainted once after all writes rather than after each value.
    for (TPointSeries* series : {Form3->StopFrw, Form3->BrakeFrw, Form3->StopBkw, Form3->BrakeBkw})
        series->Repaint();
}
