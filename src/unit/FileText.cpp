#include "unit/FileText.h"

#include <array>
#include <cstdint>

namespace {

// Bytes 0x80 ... 0x9F; the other bytes of Windows-1252 equal their Latin-1 code.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

constexpr char32_t kNoCharacter = 0xFFFFFFFF;

// Which sequences a reading takes: a file's bytes are strict UTF-8; a text of
// the program may also hold a lone UTF-16 surrogate in UTF-8's form for it.
enum class TSurrogates { Refused, Taken };

// The length of the well-formed UTF-8 sequence at the start of text (1 ... 4),
// its code point in *code; 0 when the bytes there are no valid sequence.
std::size_t SequenceAt(std::string_view text, char32_t* code, TSurrogates surrogates = TSurrogates::Taken)
{
    const auto lead = std::uint8_t(text[0]);
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    std::size_t more;
    char32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        *code = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        *code = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        *code = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;  // a continuation byte without lead, C0, C1, F5 and up
    }
    if (text.size() <= more)
        return 0;
    for (std::size_t k = 1; k <= more; ++k) {
        const auto next = std::uint8_t(text[k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        *code = (*code << 6) | (next & 0x3F);
    }
    if (*code < least || *code > 0x10FFFF)
        return 0;
    if (surrogates == TSurrogates::Refused && *code >= 0xD800 && *code <= 0xDFFF)
        return 0;
    return more + 1;
}

// The next character of a UTF-8 text; a byte that starts no valid sequence is
// one character of its own (kNoCharacter).
char32_t Next(std::string_view text, std::size_t& at)
{
    char32_t code = 0;
    const std::size_t length = SequenceAt(text.substr(at), &code);
    at += length == 0 ? 1 : length;
    return length == 0 ? kNoCharacter : code;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

char ByteOf(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == c)
            return char(0x80 + i);
    return '?';
}

// At each "from", the UTF-16 code unit before it becomes "before" and "from"
// itself "mark". Of a character outside the basic plane that is its second
// half; the first stays, alone.
std::string Swap(std::string_view text, char from, char before, char mark)
{
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        if (c != from) {
            out += c;
            continue;
        }
        if (!out.empty()) {
            std::size_t start = out.size() - 1;
            while (start > 0 && out.size() - start < 4 && (std::uint8_t(out[start]) & 0xC0) == 0x80)
                --start;
            char32_t code = 0;
            const std::size_t length = SequenceAt(std::string_view(out).substr(start), &code);
            if (length != out.size() - start)
                start = out.size() - 1;  // no whole character: the last byte alone
            const bool pair = length == 4;
            out.resize(start);
            if (pair)
                AppendUtf8(out, 0xD800 + ((code - 0x10000) >> 10));
            out += before;
        }
        out += mark;
    }
    return out;
}

}  // namespace

std::string EncodeWindows1252(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = Next(text, at);
        // Outside the basic plane, a lone surrogate or no UTF-8: one "?".
        out += c == kNoCharacter ? '?' : ByteOf(c);
    }
    return out;
}

std::string DecodeWindows1252(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char b : bytes) {
        const auto u = std::uint8_t(b);
        AppendUtf8(out, (u >= 0x80 && u < 0xA0) ? char32_t(kHighControls[u - 0x80]) : char32_t(u));
    }
    return out;
}

bool IsValidUtf8(std::string_view bytes)
{
    char32_t code = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = SequenceAt(bytes.substr(at), &code, TSurrogates::Refused);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string ValidUtf8(std::string_view text)
{
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    char32_t code = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceAt(text.substr(at), &code, TSurrogates::Refused);
        if (length == 0) {
            out += replacement;
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string DecodeDataFileText(std::string_view bytes)
{
    if (!IsValidUtf8(bytes))
        return DecodeWindows1252(bytes);
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (bytes.substr(0, byteOrderMark.size()) == byteOrderMark)
        bytes.remove_prefix(byteOrderMark.size());
    return std::string(bytes);
}

std::size_t Utf16Length(std::string_view text)
{
    std::size_t units = 0;
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = Next(text, at);
        units += c != kNoCharacter && c >= 0x10000 ? 2 : 1;
    }
    return units;
}

std::string EncodeLineBreaks(std::string_view text) { return Swap(text, '\n', ' ', '\t'); }

std::string DecodeLineBreaks(std::string_view text) { return Swap(text, '\t', '\r', '\n'); }

std::u16string ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = Next(text, at);
        if (c == kNoCharacter)
            c = 0xFFFD;
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::string FromUtf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        const bool high = u >= 0xD800 && u <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}
