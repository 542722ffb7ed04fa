// The list-reply decoder. The first byte picks the list kind (the ten kinds
// and two that do not exist), the rest is the reply as the list exchange
// delivers it: at most ListReplySize - 1 bytes, zero-terminated. Beyond
// "no crash", a reply with too few lines must be reported, and whatever was
// decoded must survive a data file's composition and reading unchanged.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "FuzzWindows.h"
#include "common/Numbers.h"
#include "link/Exchange.h"
#include "unit/DataFile.h"
#include "unit/DecodeListReply.h"

namespace {

// Lines as the decoder counts them: runs of CR and LF separate, empty lines do not count.
int CountLines(const char* text)
{
    int lines = 0;
    bool inLine = false;
    for (const char* p = text; *p; ++p) {
        const bool breaker = *p == '\r' || *p == '\n';
        if (!breaker && !inLine)
            ++lines;
        inLine = !breaker;
    }
    return lines;
}

// What a unit can send: numbers well inside the 15 significant digits that
// the data file keeps. Beyond them a load gives back the value to 15 digits
// (and one beyond a double's range the largest double's 15-digit text), so
// the record after a load differs from the one after the upload by design.
bool PlausibleValues(const char* text, int lines)
{
    const char* p = text;
    for (int i = 0; i < lines; ++i) {
        while (*p == '\r' || *p == '\n')
            ++p;
        const char* start = p;
        while (*p && *p != '\r' && *p != '\n')
            ++p;
        if (!(std::fabs(ReadNumber(std::string_view(start, std::size_t(p - start)))) < 1e9))
            return false;
    }
    return true;
}

}  // namespace

// A fixed date, so that two compositions compare.
QByteArray Composed(const TUnitData& data) { return QByteArray::fromStdString(ComposeDataFile(data, "DATE/TIME")); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned kind = data[0] % 12;
    const std::size_t length = std::min(size - 1, ListReplySize - 1);
    std::vector<char> reply(ListReplySize, '\0');
    std::memcpy(reply.data(), data + 1, length);
    const int lines = CountLines(reply.data());
    const std::size_t textLength = std::strlen(reply.data());

    TUnitData record;
    const bool decoded = DecodeListReply(reply.data(), kind, record);

    FUZZ_CHECK(std::strlen(reply.data()) == textLength);  // the commas become points in place
    FUZZ_CHECK(std::memchr(reply.data(), ',', textLength) == nullptr);
    if (lines < ListLineCount(kind))
        FUZZ_CHECK(!decoded);
    if (ListLineCount(kind) == 0) {
        FUZZ_CHECK(decoded);
        FUZZ_CHECK(!record.Reached.Any());  // a kind that does not exist writes nothing
    }

    // What an upload decoded can be saved and loaded back as it was.
    const QByteArray saved = Composed(record);
    TUnitData loaded;
    try {
        ReadDataFile(std::string_view(saved.constData(), std::size_t(saved.size())), loaded);
    } catch (const EDataFileRead& e) {
        FuzzFailure(e.what());
    }
    if (PlausibleValues(reply.data(), ListLineCount(kind)))
        FuzzCheckSameFile(saved, Composed(loaded), "saved and loaded back");
    return 0;
}
