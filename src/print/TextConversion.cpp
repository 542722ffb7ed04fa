/*
 * Converts between QString's UTF-16 units and the core's UTF-8 strings by viewing each buffer as
 * char16_t and using FileText's converters.
 */
#include "print/TextConversion.h"

#include "unit/FileText.h"

std::string CoreText(const QString& text)
{
    return FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())));
}

QString WindowText(std::string_view text)
{
    const std::u16string units = ToUtf16(text);
    return QString(reinterpret_cast<const QChar*>(units.data()), qsizetype(units.size()));
}
