#include "files/DataFileExport.h"

#include <string>

#include "app/TForm1.h"
#include "common/CommaToPoint.h"
#include "platform/GeneralNumberText.h"
#include "common/Numbers.h"
#include "data/TForm2.h"
#include "data/TForm3.h"
#include "files/DataFileIo.h"
#include "files/DataFileLayout.h"
#include "files/DataFileText.h"
#include "files/LineBreaks.h"
#include "files/TForm5.h"
#include "platform/DateTimeText.h"
#include "platform/Modal.h"

namespace {

// Written explicitly: Linux has no text mode that would make them.
constexpr const char* kLineEnd = "\r\n";

class TLineWriter {
public:
    void Line(const std::string& bytes)
    {
        out_.append(bytes.data(), qsizetype(bytes.size()));
        out_.append(kLineEnd);
    }
    void Line(const char* ascii) { Line(std::string(ascii)); }
    QByteArray Take() { return std::move(out_); }

private:
    QByteArray out_;
};

std::string Bytes(const QString& text) { return EncodeWindows1252(text).toStdString(); }

std::string PointBytes(const QString& text)
{
    std::string bytes = Bytes(text);
    CommaToPoint(bytes);
    return bytes;
}

// A single-line value with a line break in it would split its file line and
// shift every line after it; each break character becomes a blank instead.
QString OneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

std::string StateValue(const TStateLine& line)
{
    switch (line.Kind) {
    case TStateLineKind::Flag: return (Form2->*line.Lamp)->BrushColor() == clSilver ? "no" : "yes";
    case TStateLineKind::CurrentAngle: return PointBytes(OneLine(Form1->CurrentAngle));
    case TStateLineKind::FirmwareRevision: return "'" + Bytes(OneLine((Form2->*line.Edit)->Text()));
    case TStateLineKind::Text: break;
    }
    const QString text = OneLine((Form2->*line.Edit)->Text());
    return line.CommaToPoint ? PointBytes(text) : Bytes(text);
}

std::string AngleText(double value) { return PointBytes(GeneralNumberText(value)); }

}  // namespace

QString DateTimeText(const QDateTime& now) { return DateToStr(now.date()) + QLatin1Char('/') + TimeToStr(now.time()); }

QByteArray ComposeDataFile(const QDateTime& now)
{
    TLineWriter w;
    w.Line("Location:");
    w.Line(Bytes(EncodeLineBreaks(Form5->Location())));
    w.Line("Description:");
    w.Line(Bytes(EncodeLineBreaks(Form5->Description())));
    w.Line("");
    w.Line("");
    w.Line("State:");
    w.Line("Date/Time:;" + Bytes(DateTimeText(now)) + ";");
    for (const TStateLine& line : StateLines())
        w.Line(std::string(line.Label) + ";" + StateValue(line) + ";");

    w.Line("");
    w.Line("");
    w.Line("Statistic:");
    w.Line("Number; Brake Angle backward; Stop Angle backward; Stop Angle forward; Brake Angle forward");
    for (int i = 0; i < AngleRowCount; ++i) {
        std::string row = FormatInt(i) + ";";
        for (const TPointSeries* series : {Form3->BrakeBkw, Form3->StopBkw, Form3->StopFrw, Form3->BrakeFrw})
            row += AngleText(series->YValue(i)) + ";";
        w.Line(row);
    }

    w.Line("");
    w.Line("");
    w.Line("Cycle Times:");
    w.Line("Time Slot; Number of Hits");
    for (int slot = 0; slot < CycleSlotCount; ++slot)
        w.Line(Bytes(QString::fromStdString(CycleSlotLabel(slot, TSlotLabel::Written))) + "; " + Form3->SlotCountText(slot) + ";");
    return w.Take();
}

void TForm1::acDateiSpeichernExecute()
{
    // Shown on every save, before the file name is asked for.
    Modal().ShowModal(*Form5);

    SaveDialog1.Title = QStringLiteral("Save settings to file...");
    SaveDialog1.Filter = QStringLiteral("CSV-Files |*.csv");
    SaveDialog1.DefaultExt = QStringLiteral("csv");
    if (!Modal().ExecuteSave(this, SaveDialog1))
        return;

    const QByteArray content = ComposeDataFile(QDateTime::currentDateTime());
    if (!WriteFileReplacing(SaveDialog1.FileName, content))
        Modal().ShowMessage(this, QStringLiteral("Cannot write this file!"));
}
