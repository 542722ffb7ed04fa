// Number texts must not follow the process locale except where the general
// number text asks for the user's decimal separator.

#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/CommaToPoint.h"
#include "platform/GeneralNumberText.h"
#include "common/Numbers.h"
#include "support/CommaLocaleGuard.h"

namespace {

// A value and its expected general text in the point form; the comma test derives its expectation
// from the same text.
struct GeneralCase {
    double value;
    const char* text;
};

const GeneralCase generalCases[] = {
    {12345, "12345"},
    {12.5, "12.5"},
    {0.1 * 123, "12.3"},
    {-4.5, "-4.5"},
    {-3, "-3"},
    {0, "0"},
    {-0.0, "0"},
    {0.1 + 0.2, "0.3"},
    {123456789012345.0, "123456789012345"},
    {1234567890123456.0, "1.23456789012346E15"},
    {2147483647.0, "2147483647"},
    {0.00012, "0.00012"},
    {0.000015, "0.000015"},
    {0.0000015, "1.5E-6"},
    {1.0 / 3.0, "0.333333333333333"},
    {25.0, "25"},
};

}  // namespace

TEST(GeneralNumberText, ShortestFormWithFifteenDigitsUnderC)
{
    // With the default locale set to C, both functions must agree on a point.
    QLocale::setDefault(QLocale::c());
    for (const auto& c : generalCases) {
        EXPECT_EQ(GeneralNumberTextC(c.value), c.text) << c.value;
        EXPECT_EQ(GeneralNumberText(c.value), QString::fromLatin1(c.text)) << c.value;
    }
}

TEST(GeneralNumberText, UsesTheUsersDecimalSeparator)
{
    CommaLocaleGuard german;
    for (const auto& c : generalCases) {
        QString expected = QString::fromLatin1(c.text);
        // Only the point changes; digits, the minus sign and the 'E' exponent stay as in the C
        // text.
        expected.replace(QLatin1Char('.'), QLatin1Char(','));
        EXPECT_EQ(GeneralNumberText(c.value), expected) << c.value;
        // The point form stays a point form whatever the locale.
        EXPECT_EQ(GeneralNumberTextC(c.value), c.text) << c.value;
    }
}

TEST(FixedFormats, AlwaysWriteAPoint)
{
    struct Case {
        double value;
        int decimals, width;
        const char* text;
    };
    // Width pads on the left with spaces and never cuts: 1234.5 in width 5 stays "1234.5".
    // Rounding keeps the sign, so -0.04 to one decimal gives "-0.0".
    const Case cases[] = {
        {12.4, 1, 0, "12.4"}, {0.1234, 3, 0, "0.123"}, {12.3, 1, 5, " 12.3"},    {-3, 1, 5, " -3.0"},
        {0, 1, 5, "  0.0"},   {-12.3, 1, 5, "-12.3"},  {123.4, 1, 7, "  123.4"}, {-0.5, 1, 7, "   -0.5"},
        {45, 1, 5, " 45.0"},  {0.0987, 3, 0, "0.099"}, {1234.5, 1, 5, "1234.5"}, {-0.04, 1, 0, "-0.0"},
    };
    CommaLocaleGuard german;
    // Skipped when the guard could not switch the C library's locale.
    if (!german.Active())
        GTEST_SKIP() << "de_DE.UTF-8 is not generated on this machine";
    // The probe checks that snprintf really writes a comma under the guard; without that, passing
    // cases would not show that FormatFixed ignores the locale.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the C library should write a comma here, or this test shows nothing";
    for (const auto& c : cases)
        EXPECT_EQ(FormatFixed(c.value, c.decimals, c.width), c.text) << c.value;
    // FormatInt right-aligns in the given width and leaves a longer number whole.
    EXPECT_EQ(FormatInt(7, 6), "     7");
    EXPECT_EQ(FormatInt(-12, 6), "   -12");
    EXPECT_EQ(FormatInt(1234567, 6), "1234567");
}

TEST(ReadNumber, FollowsStrtodDecimalRulesInAnyLocale)
{
    struct Case {
        const char* text;
        double value;
        std::size_t used;
    };
    // used counts the characters consumed, leading blanks included. Reading stops at the first
    // character that cannot continue a number: "1,5" reads 1 and uses 1, "1e" and "1e+" leave the
    // bare exponent unused, "0x10" reads just the 0, and "inf" or "nan" reads nothing.
    const Case cases[] = {
        {"12.5", 12.5, 4}, {"  -5", -5, 4},  {"\t+7abc", 7, 3},  {"1,5", 1, 1},     {".5", 0.5, 2},
        {"5.", 5, 2},      {"1e3", 1000, 3}, {"1E-2x", 0.01, 4}, {"1e", 1, 1},      {"1e+", 1, 1},
        {"0x10", 0, 1},    {"inf", 0, 0},    {"nan", 0, 0},      {"abc", 0, 0},     {"", 0, 0},
        {"-", 0, 0},       {".", 0, 0},      {"     0", 0, 6},   {"-0.5", -0.5, 4}, {"3.9 sec", 3.9, 3},
    };
    CommaLocaleGuard german;
    for (const auto& c : cases) {
        // used starts at 99, so each case also shows that ReadNumber writes it, as 0 when nothing
        // was read.
        std::size_t used = 99;
        EXPECT_DOUBLE_EQ(ReadNumber(c.text, &used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    // A result below the smallest double reads as 0.0.
    EXPECT_EQ(ReadNumber("1e-400"), 0.0);
}

// Too large a number clamps to the largest double, whose general text reads
// back to it again; infinity never comes out.
TEST(ReadNumber, OutOfRangeClampsTheWayTheMagnitudeGoesNotTheExponentsSign)
{
    // Builds mantissas of 400 digits from four runs of 100 zeros.
    const std::string hundredZeros(100, '0');
    const double kLargest = std::numeric_limits<double>::max();
    struct Case {
        std::string text;
        double value;
    };
    const std::vector<Case> cases = {
        // 1 followed by 400 zeros, divided by 1e50: still far beyond the range.
        {"1" + hundredZeros + hundredZeros + hundredZeros + hundredZeros + "e-50", kLargest},
        {"-1" + hundredZeros + hundredZeros + hundredZeros + hundredZeros + ".e-42", -kLargest},
        // 400 zeros after the point, times 1e50: still far below the smallest number.
        {"0." + hundredZeros + hundredZeros + hundredZeros + hundredZeros + "1e50", 0.0},
        {"1e99999999999999999999999", kLargest},
        {"1e-99999999999999999999999", 0.0},
        {"0.001e-400", 0.0},
        {"123e400", kLargest},
        {"-1E400", -kLargest},
        // The largest double's general text is beyond it, and comes back to it.
        {"1.79769313486232E308", kLargest},
        {"1.7976931348623157e308", kLargest},
    };
    for (const Case& c : cases) {
        std::size_t used = 0;
        // An exact comparison is right here: every expected value is either 0.0 or the largest
        // double with its sign.
        EXPECT_EQ(ReadNumber(c.text, &used), c.value) << c.text;
        // The whole text is consumed, however long the mantissa or the exponent.
        EXPECT_EQ(used, c.text.size()) << c.text;
    }
    // This text rounds to more than the largest double, yet the table above shows that reading it
    // gives the largest double back rather than infinity.
    EXPECT_EQ(GeneralNumberTextC(kLargest), "1.79769313486232E308");
}

TEST(TruncToInt32, TowardZeroAndClamped)
{
    struct Case {
        double value;
        std::int32_t result;
    };
    // Truncation goes toward zero, so -1.5 gives -1. Values outside the int32 range, infinity
    // included, clamp to the nearer end, and NaN gives 0.
    const Case cases[] = {
        {2.9, 2},
        {-1.5, -1},
        {-0.5, 0},
        {1.9, 1},
        {2147483647.9, 2147483647},
        {1e12, std::numeric_limits<std::int32_t>::max()},
        {-1e12, std::numeric_limits<std::int32_t>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::max()},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TruncToInt32(c.value), c.result) << c.value;
}

TEST(CommaToPoint, ReplacesEveryCommaAndNothingElse)
{
    // Semicolons, spaces and letters must come through unchanged; only the commas become points.
    char text[] = "1,2;3,,4 a,b";
    CommaToPoint(text);
    EXPECT_STREQ(text, "1.2;3..4 a.b");
    std::string s = "-12,5";
    CommaToPoint(s);
    EXPECT_EQ(s, "-12.5");
    // A null pointer must return without crashing.
    CommaToPoint(static_cast<char*>(nullptr));
}
