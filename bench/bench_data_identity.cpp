// Not a benchmark: a harness that prints, for the sample unit and for many
// random read-outs, the data file and the report's texts the desktop program
// makes of them, so that two builds of the program can be compared byte for
// byte (scripts/compare-data-identity). The same source builds against the
// windows-only data path of earlier versions and against the core.
//
// Each case decodes random list replies into the windows as an upload does,
// sets the project information, the firmware text and the current angle,
// then prints the saved file and the report; reads that file back as File >
// Open does and prints the file saved after it; and reads a damaged copy.
// The file's date is fixed, so line 8 compares too.

#include <QDateTime>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "FuzzWindows.h"
#include "app/TForm1.h"
#include "data/TForm2.h"
#include "files/DataFileExport.h"
#include "files/TForm5.h"
#include "UnitSim.h"
#if __has_include("print/ReportCanvas.h")
#include "print/ReportCanvas.h"
#include "report/Report.h"
#else
#include "print/ReportCanvas.h"
#include "print/ReportPages.h"
#endif

#if __has_include("unit/DataFile.h")
#include "data/UnitDataView.h"
#if __has_include("print/GeneralNumberText.h")
#include "print/GeneralNumberText.h"
#else
#include "print/GeneralNumberText.h"
#endif
#include "unit/DataFile.h"
#include "unit/DecodeListReply.h"

using TSampleUnit = TSimUnitData;

bool Decode(char* reply, unsigned kind)
{
    TUnitData data;
    const bool ok = DecodeListReply(reply, kind, data, DecimalSeparator());
    ShowUnitData(data);
    return ok;
}

bool Load(const QByteArray& bytes)
{
    TUnitData data;
    try {
        ReadDataFile(std::string_view(bytes.constData(), std::size_t(bytes.size())), data);
    } catch (const EDataFileRead&) {
        return false;
    }
    ShowUnitData(data);
    return true;
}
#else
#include "data/DecodeListReply.h"
#include "files/DataFileReader.h"
#include "files/DataFileText.h"

using TSampleUnit = TUnitData;

bool Decode(char* reply, unsigned kind) { return DecodeListReply(reply, kind); }

bool Load(const QByteArray& bytes)
{
    TDataFileReader reader;
    try {
        reader.Read(DecodeDataFileText(bytes));
    } catch (const EDataFileRead&) {
        return false;
    }
    reader.Apply();
    return true;
}
#endif

namespace {

// Prints every text with its place and font.
class TDumpCanvas final : public TReportCanvas {
public:
    void BeginDoc() override {}
    void NewPage() override { std::printf("-- new page\n"); }
    void EndDoc() override {}
    void Abort() noexcept override {}
    void SetFontSize(int points) override { size_ = points; }
    void SetBold(bool bold) override { bold_ = bold; }
    void TextOut(int x, int y, const QString& text) override
    {
        std::printf("%d %d %d %d [%s]\n", x, y, size_, bold_ ? 1 : 0, text.toUtf8().constData());
    }

private:
    int size_ = 10;
    bool bold_ = false;
};

std::mt19937 Random(20261212);

std::size_t Pick(std::size_t n) { return Random() % n; }

template <class T, std::size_t N>
const T& OneOf(const T (&items)[N])
{
    return items[Pick(N)];
}

// A number as a unit or a damaged line might send it.
std::string NumberText()
{
    static const char* const odd[] = {"",       "   ",         "abc",         "0x1A",  "inf", "nan", "1e400",
                                      "1e-400", "99999999999", "-4294967297", "1,2,3", "--5", "+-1", "1e",
                                      ".5",     "-,5",         "16",          "16.9",  "13",  "2",   "-0"};
    switch (Pick(6)) {
    case 0: return OneOf(odd);
    case 1: return std::to_string(int(Pick(40)) - 5);
    case 2: {
        std::string t = (Pick(3) == 0 ? "-" : Pick(4) == 0 ? "+" : "") + std::to_string(Pick(100000));
        t += Pick(2) ? "." : ",";
        return t + std::to_string(Pick(1000));
    }
    case 3: {
        std::string t = std::to_string(Pick(100)) + (Pick(2) ? "." : ",") + std::to_string(Pick(100));
        return t + (Pick(2) ? "e" : "E") + (Pick(2) ? "-" : "+") + std::to_string(Pick(12));
    }
    case 4: return std::string(Pick(3), ' ') + std::to_string(int(Pick(2000)) - 1000) + std::string(Pick(3), ' ');
    default: return std::to_string(Pick(2));
    }
}

std::string ListReply(unsigned kind)
{
    static const char* const breaks[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", "\r\n\r\n"};
    const int lines = ListLineCount(kind) + (Pick(8) == 0 ? -int(Pick(5)) - 1 : int(Pick(3)));
    std::string reply;
    for (int i = 0; i < lines; ++i)
        reply += NumberText() + OneOf(breaks);
    return reply;
}

// A text an operator could type or a file could hold.
std::string FreeText(std::size_t maxPieces)
{
    static const char* const pieces[] = {"Hall 3", " ", "\u00fc", "\u20ac",       "\u2013", "\U0001F600", "\u2192",
                                         ";",      ",", "'",      "\r\n",         "\n",     "\r",         "\t",
                                         "line",   "x", "12,5",   "\u00c4\u00df", "\x7f",   "yes",        "State:"};
    std::string text;
    for (std::size_t n = Pick(maxPieces + 1); n > 0; --n)
        text += Pick(6) == 0 ? std::string(Pick(90), char('a' + Pick(26))) : OneOf(pieces);
    return text;
}

QByteArray Damaged(QByteArray bytes)
{
    static const char* const pieces[] = {";", "\n", "State:", "Statistic:", "Cycle Times:", "50", "\xFC", "\t", "yes"};
    for (std::size_t edits = 1 + Pick(4); edits > 0; --edits) {
        const qsizetype at = qsizetype(Pick(std::size_t(bytes.size()) + 1));
        switch (Pick(3)) {
        case 0: bytes.remove(at, qsizetype(Pick(30))); break;
        case 1: bytes.insert(at, OneOf(pieces)); break;
        default:
            if (at < bytes.size())
                bytes[at] = char(Random());
            break;
        }
    }
    return bytes;
}

void PrintFile(const char* what, const QByteArray& bytes)
{
    std::printf("-- %s (%lld bytes)\n", what, static_cast<long long>(bytes.size()));
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
}

void PrintReport()
{
    std::printf("-- report\n");
    TDumpCanvas canvas;
    DrawReportPages(canvas, [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });
}

void RunCase(const std::vector<std::string>& replies)
{
    for (unsigned kind = 1; kind <= replies.size(); ++kind) {
        std::vector<char> buffer(replies[kind - 1].begin(), replies[kind - 1].end());
        buffer.push_back('\0');
        std::printf("-- decode %u: %d\n", kind, Decode(buffer.data(), kind) ? 1 : 0);
    }
    const QByteArray saved = ComposeFixedDataFile();
    PrintFile("saved", saved);
    PrintReport();
    std::printf("-- load: %d\n", Load(saved) ? 1 : 0);
    PrintFile("saved after load", ComposeFixedDataFile());
    std::printf("-- damaged load: %d\n", Load(Damaged(saved)) ? 1 : 0);
    PrintFile("saved after damaged load", ComposeFixedDataFile());
    PrintReport();
    // A file written by hand in UTF-8: characters outside the basic plane
    // reach the line-break codec only this way.
    const std::string handWritten = "Location:\n" + FreeText(4) + "\nDescription:\n" + FreeText(12) +
                                    "\nState:\nFirmware Revision:;" + FreeText(3) + ";\n";
    std::printf("-- hand-written load: %d\n", Load(QByteArray::fromStdString(handWritten)) ? 1 : 0);
    PrintFile("saved after hand-written load", ComposeFixedDataFile());
    PrintReport();
}

}  // namespace

int main(int argc, char** argv)
{
    const int cases = argc > 1 ? std::atoi(argv[1]) : 200;
    StartFuzzWindows();

    std::printf("== sample unit\n");
    const TSampleUnit sample = TSampleUnit::Sample();
    Form2->edtFirmwareRev->SetText(QString::fromStdString(sample.Firmware));
    RunCase(std::vector<std::string>(sample.Lists.begin(), sample.Lists.end()));

    for (int n = 0; n < cases; ++n) {
        std::printf("== case %d\n", n);
        Form5->SetLocation(QString::fromStdString(FreeText(4)));
        Form5->SetDescription(QString::fromStdString(FreeText(12)));
        Form1->CurrentAngle = QString::fromStdString(Pick(4) == 0 ? FreeText(2) : NumberText());
        Form2->edtFirmwareRev->SetText(QString::fromStdString(FreeText(3)));
        std::vector<std::string> replies;
        for (unsigned kind = 1; kind <= 10; ++kind)
            replies.push_back(ListReply(kind));
        RunCase(replies);
    }
    return 0;
}
