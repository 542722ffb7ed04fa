// The short replies and the number reading: the text of a reply read by
// strtod's decimal rules (compared with the C library's own strtod in the C
// locale), truncated to 32 bits, shown as the live angle, and the general
// number text read back. No windows needed.

#include <cerrno>
#include <clocale>
#include <cmath>
#include <limits>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <string_view>

#include "FuzzWindows.h"
#include "common/CommaToPoint.h"
#include "common/Numbers.h"
#include "link/Exchange.h"

namespace {

locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// strtod in the C locale, with an overflow clamped to the largest number as
// the reading clamps it.
double ClampedStrtod(const char* text, char** end)
{
    const double value = strtod_l(text, end, CLocale());
    return std::isinf(value) ? std::copysign(std::numeric_limits<double>::max(), value) : value;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// strtod also takes hexadecimal, "inf" and "nan"; those are no number here.
bool StrtodAgrees(const char* text)
{
    const char* p = text;
    while (IsBlank(*p))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    if (*p == '0' && (p[1] == 'x' || p[1] == 'X'))
        return false;
    return *p != 'i' && *p != 'I' && *p != 'n' && *p != 'N';
}

void CheckReading(const char* text)
{
    const std::size_t length = std::strlen(text);
    std::size_t used = 0;
    const double value = ReadNumber(text, &used);
    FUZZ_CHECK(used <= length);
    FUZZ_CHECK(!std::isnan(value));
    if (used == 0)
        FUZZ_CHECK(value == 0);
    if (StrtodAgrees(text)) {
        char* end = nullptr;
        const double expected = ClampedStrtod(text, &end);
        FUZZ_CHECK(std::size_t(end - text) == used);
        FUZZ_CHECK(value == expected || (value == 0 && expected == 0));
        FUZZ_CHECK(std::signbit(value) == std::signbit(expected));
    }

    const std::int32_t whole = TruncToInt32(value);
    if (value > -2147483649.0 && value < 2147483648.0)
        FUZZ_CHECK(whole == std::int32_t(std::trunc(value)));
    else
        FUZZ_CHECK(whole == (value > 0 ? INT32_MAX : INT32_MIN));

    // The live angle: tenths of a degree, "%7.1f".
    const double angle = value * 0.1;
    const std::string shown = FormatFixed(angle, 1, 7);
    FUZZ_CHECK(shown.size() >= 7);
    if (std::isfinite(angle)) {
        char expected[400];
        std::snprintf(expected, sizeof expected, "%7.1f", angle);  // the C locale: see LLVMFuzzerInitialize
        FUZZ_CHECK(shown == expected);
        FUZZ_CHECK(std::string_view(shown).find(',') == std::string_view::npos);
    }

    // The general number text reads back as the value rounded to 15 digits.
    const std::string general = GeneralNumberTextC(value);
    if (std::isfinite(value)) {
        char rounded[64];
        std::snprintf(rounded, sizeof rounded, "%.14e", value);
        FUZZ_CHECK(ReadNumber(general) == ClampedStrtod(rounded, nullptr));
        std::size_t generalUsed = 0;
        ReadNumber(general, &generalUsed);
        FUZZ_CHECK(generalUsed == general.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::setlocale(LC_ALL, "C");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A short reply as the exchange delivers it: zero-terminated, at most ShortReplySize - 1.
    char reply[ShortReplySize] = {};
    std::memcpy(reply, data, std::min(size, ShortReplySize - 1));
    CheckReading(reply);

    // The same text with decimal commas, as the list decoding reads it.
    std::string text(reinterpret_cast<const char*>(data), size);
    const std::string original = text;
    CommaToPoint(text);
    FUZZ_CHECK(text.size() == original.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        FUZZ_CHECK(text[i] == (original[i] == ',' ? '.' : original[i]));
    CheckReading(text.c_str());
    return 0;
}
