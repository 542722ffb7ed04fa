#pragma once
// A text of the record as Qt holds it and back: UTF-8, where a lone
// surrogate that a window may hold keeps its place (see unit/FileText.h).

#include <QString>
#include <string>
#include <string_view>

std::string CoreText(const QString& text);
QString WindowText(std::string_view text);
