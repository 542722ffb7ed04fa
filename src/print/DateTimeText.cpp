#include "print/DateTimeText.h"

#include <QLocale>

namespace {

// The locale's long time format without its zone: "t" outside quotes goes, and
// so do the brackets it may leave. A format without seconds gets the 24-hour
// form with them.
QString TimeFormat(const QLocale& locale)
{
    QString kept;
    bool quoted = false, seconds = false;
    for (const QChar c : locale.timeFormat(QLocale::LongFormat)) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        if (!quoted && c == QLatin1Char('s'))
            seconds = true;
        kept += c;
    }
    kept.replace(QStringLiteral("()"), QString());
    kept = kept.simplified();
    return seconds ? kept : QStringLiteral("HH:mm:ss");
}

}  // namespace

QString DateToStr(const QDate& date) { return QLocale().toString(date, QLocale::ShortFormat); }

QString TimeToStr(const QTime& time)
{
    const QLocale locale;
    return locale.toString(time, TimeFormat(locale));
}

QString DateTimeText(const QDateTime& now) { return DateToStr(now.date()) + QLatin1Char('/') + TimeToStr(now.time()); }

std::optional<QDateTime> ReadDateTimeText(const QString& text)
{
    const QLocale locale;
    const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    QDateTime read = locale.toDateTime(text.trimmed(), dateFormat + QLatin1Char('/') + TimeFormat(locale));
    if (!read.isValid())
        return std::nullopt;
    // Qt reads "yy" as 1900 ... 1999; these files were all written since.
    if (!dateFormat.contains(QStringLiteral("yyyy")) && read.date().year() < 2000)
        read = read.addYears(100);
    return read;
}
