// The data file's character sets and the line-break codec, on UTF-8 texts.

#include <gtest/gtest.h>

#include "unit/FileText.h"

TEST(FileText, Windows1252BytesRoundTrip)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const std::string text = DecodeWindows1252(all);
    ASSERT_EQ(Utf16Length(text), 256u);
    EXPECT_TRUE(IsValidUtf8(text));
    EXPECT_EQ(EncodeWindows1252(text), all);

    // The range where Windows-1252 differs from Latin-1, and Latin-1 itself.
    EXPECT_EQ(DecodeWindows1252("\x80"), "\u20ac");
    EXPECT_EQ(DecodeWindows1252("\x8A"), "\u0160");
    EXPECT_EQ(DecodeWindows1252("\x96"), "\u2013");
    EXPECT_EQ(DecodeWindows1252("\x9F"), "\u0178");
    EXPECT_EQ(DecodeWindows1252("\x81"), "\xC2\x81") << "unassigned bytes keep their code";
    EXPECT_EQ(DecodeWindows1252("\xFC"), "\u00fc");
    EXPECT_EQ(DecodeWindows1252(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(FileText, MissingCharactersBecomeQuestionMarks)
{
    const struct {
        const char* Text;
        const char* Bytes;
    } cases[] = {
        {"\u2192", "?"},
        {"a\U0001F600b", "a?b"},  // one "?" for a character outside the basic plane
        {"\uFFFDx", "?x"},
        {"\xED\xA0\x80x", "?x"},  // a lone surrogate in the program's form
        {"\xFF\xC3", "??"},       // bytes that are no UTF-8
        {"\u20ac \u0152 \u00ff", "\x80 \x8C \xFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeWindows1252(c.Text), c.Bytes) << c.Text;
}

TEST(FileText, StrictUtf8)
{
    const struct {
        const char* Bytes;
        bool Valid;
    } cases[] = {
        {"plain ASCII", true},
        {"S\303\274d \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"\xFC", false},              // Latin-1 ü
        {"\xC3", false},              // cut short
        {"\xE2\x82", false},          // cut short
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\x80", false},              // continuation without lead
        {"\xC3\x28", false},          // lead without continuation
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.Bytes), c.Valid) << c.Bytes;
        // Made valid, a valid text stays as it is and any other becomes valid.
        const std::string made = ValidUtf8(c.Bytes);
        EXPECT_TRUE(IsValidUtf8(made)) << c.Bytes;
        if (c.Valid) {
            EXPECT_EQ(made, c.Bytes);
        }
    }
    // Each byte that starts no sequence is replaced on its own; what follows is kept.
    EXPECT_EQ(ValidUtf8("a\xC3"
                        "(b"),
              "a\xEF\xBF\xBD"
              "(b");
    EXPECT_EQ(ValidUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(FileText, FileTextPicksItsCharacterSet)
{
    EXPECT_EQ(DecodeDataFileText("\xEF\xBB\xBFS\303\274d"), "S\u00fcd") << "UTF-8 with its byte order mark";
    EXPECT_EQ(DecodeDataFileText("\xEF\xBB\xBF\xEF\xBB\xBFx"), "\xEF\xBB\xBFx") << "only the first mark goes";
    EXPECT_EQ(DecodeDataFileText("S\303\274d"), "S\u00fcd");
    EXPECT_EQ(DecodeDataFileText("S\374d \x80"), "S\u00fcd \u20ac");
    // One invalid byte anywhere makes the whole file Windows-1252.
    EXPECT_EQ(DecodeDataFileText("\xC3\xBC \xFC"), "\u00c3\u00bc \u00fc");
}

TEST(LineBreaks, EncodeAndDecode)
{
    const struct {
        const char* Text;
        const char* Encoded;
    } cases[] = {
        {"", ""},
        {"one line", "one line"},
        {"a\r\nb", "a \tb"},
        {"a\r\nb\r\nc", "a \tb \tc"},
        {"ends\r\n", "ends \t"},
        {"\r\n\r\nx", " \t \tx"},
        {"\r\nstarts", " \tstarts"},
        {"\u00fc\r\n\u20ac", "\u00fc \t\u20ac"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeLineBreaks(c.Text), c.Encoded) << c.Text;
        EXPECT_EQ(DecodeLineBreaks(c.Encoded), c.Text) << c.Encoded;
    }
}

TEST(LineBreaks, StrayCharactersFollowTheSameRule)
{
    const struct {
        bool Encode;
        const char* Text;
        const char* Result;
    } cases[] = {
        // A lone LF also turns the character before it into a blank.
        {true, "ab\ncd", "a \tcd"},
        // A tab in a text reads back as a line break in place of the character before it.
        {false, "col1\tcol2", "col\r\ncol2"},
        // At the very first position there is nothing before: the break or tab converts alone.
        {true, "\nx", "\tx"},
        {false, "\tx", "\nx"},
        // Two in a row: the second takes the first's mark.
        {true, "a\n\nb", "  \tb"},
        // A character before the break that is one code unit of two or three bytes.
        {true, "\u00fc\n", " \t"},
        {false, "\u20ac\t", "\r\n"},
        // Outside the basic plane the character is two code units: only the
        // second becomes the blank, the first stays alone.
        {true, "x\U0001F600\ny", "x\xED\xA0\xBD \ty"},
        {false, "x\U0001F600\ty", "x\xED\xA0\xBD\r\ny"},
        {true, "\U0001F600\n\n", "\xED\xA0\xBD  \t"},
        {true, "\xED\xA0\xBD\n", " \t"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Encode ? EncodeLineBreaks(c.Text) : DecodeLineBreaks(c.Text), c.Result) << c.Text;

    // Long texts convert whole and keep their length.
    const std::string longText = std::string(500, 'x') + "\r\n" + std::string(500, 'y');
    const std::string encoded = EncodeLineBreaks(longText);
    EXPECT_EQ(encoded.size(), longText.size());
    EXPECT_EQ(encoded.substr(500, 2), " \t");
    EXPECT_EQ(DecodeLineBreaks(encoded), longText);
    EXPECT_EQ(Utf16Length(EncodeLineBreaks("\U0001F600\n")), Utf16Length("\U0001F600\n"));
}

TEST(FileText, Utf16RoundTripKeepsLoneSurrogates)
{
    const std::u16string units[] = {
        u"plain",
        u"\u00fc\u20ac",
        u"\U0001F600",
        {char16_t(0xD83D), u'x'},
        {u'x', char16_t(0xDE00)},
        {char16_t(0xDE00), char16_t(0xD83D)},
    };
    for (const std::u16string& u : units) {
        const std::string text = FromUtf16(u);
        EXPECT_EQ(ToUtf16(text), u);
        EXPECT_EQ(Utf16Length(text), u.size());
    }
    EXPECT_EQ(FromUtf16(std::u16string{char16_t(0xD83D)}), "\xED\xA0\xBD");
    EXPECT_EQ(ToUtf16("\xFF"), u"\uFFFD") << "no UTF-8";
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\xBD")) << "a file never holds one";
}
