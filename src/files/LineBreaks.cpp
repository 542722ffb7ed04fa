#include "files/LineBreaks.h"

#include <utility>

// A break or tab at the very first position has no character before it; it is
// converted alone, which keeps the length and round-trips (a lone LF is a line
// break to the description box as well).

namespace {

// At each "from", the character before it becomes "before" and "from" itself "mark".
QString Swap(QString text, QChar from, QChar before, QChar mark)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != from)
            continue;
        if (i > 0)
            text[i - 1] = before;
        text[i] = mark;
    }
    return text;
}

}  // namespace

QString EncodeLineBreaks(QString text)
{
    return Swap(std::move(text), QLatin1Char('\n'), QLatin1Char(' '), QLatin1Char('\t'));
}

QString DecodeLineBreaks(QString text)
{
    return Swap(std::move(text), QLatin1Char('\t'), QLatin1Char('\r'), QLatin1Char('\n'));
}
