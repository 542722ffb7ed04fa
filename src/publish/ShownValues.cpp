/*
 * Decides which text fields show words, and reads the number a shown text holds; it accepts a
 * comma as the decimal separator and a trailing degree sign.
 */
#include "publish/ShownValues.h"

#include <string_view>

#include "common/Numbers.h"

bool ShowsWords(const TTextField& field)
{
    return field.Member == &TUnitData::edtFunction || field.Member == &TUnitData::edtState ||
           field.Member == &TUnitData::edtTurnDirection || field.Member == &TUnitData::edtFirmwareRev;
}

std::optional<double> ShownNumber(std::string text)
{
    // Commas become points before parsing, so "1,5" is read as "1.5".
    for (char& c : text)
        if (c == ',')
            c = '.';
    std::size_t used = 0;
    const double value = ReadNumber(text, &used);
    if (used == 0)
        return std::nullopt;
    std::string_view rest = std::string_view(text).substr(used);
    const auto skipBlanks = [&] {
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
    };
    skipBlanks();
    if (rest.starts_with("\xC2\xB0"))  // the degree sign
        rest.remove_prefix(2);
    skipBlanks();
    // Any other text after the number rejects the whole text instead of returning its leading
    // number.
    if (!rest.empty())
        return std::nullopt;
    return value;
}
