/*
 * Finds the moment a data file was taken. It reads the date of the "Date/Time:" line under the
 * user's locale. If there is no such line, or its text does not read, it falls back to the file's
 * modification time, with a note saying why.
 */
#include "print/FileDate.h"

#include <QDateTime>
#include <QLocale>

#include "print/DateTimeText.h"

std::optional<std::string> DateLineText(std::string_view bytes)
{
    static constexpr std::string_view Label = "Date/Time:";
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos)
            end = bytes.size();
        std::string_view line = bytes.substr(at, end - at);
        // Only a line that starts with the label, with this exact case, counts, and the first such
        // line wins.
        if (line.substr(0, Label.size()) == Label) {
            line.remove_prefix(Label.size());
            // "Date/Time:;<date>/<time>;": the pieces run between semicolons.
            while (!line.empty() && line.front() == ';')
                line.remove_prefix(1);
            const std::size_t close = line.find(';');
            // The piece ends at the next semicolon, or runs to the line's end without one.
            // ";01.02.24/10:11:12;\r" gives "01.02.24/10:11:12".
            line = line.substr(0, close);
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.remove_suffix(1);
            return std::string(line);
        }
        // Steps past the newline. For the last line, end is the size, so the loop ends.
        at = end + 1;
    }
    return std::nullopt;
}

TFileDate FileDateOf(std::string_view bytes, std::int64_t mtime)
{
    TFileDate date;
    const auto text = DateLineText(bytes);
    if (text) {
        // Dates and times are ASCII in every locale a data file can be written in.
        if (const auto read =
                ReadDateTimeText(QString::fromLatin1(text->data(), static_cast<qsizetype>(text->size())))) {
            // A date that reads leaves Origin and Note at their defaults.
            date.TakenAt = read->toSecsSinceEpoch();
            return date;
        }
    }
    date.TakenAt = mtime;
    date.Origin = TTakenAtOrigin::FileTime;
    // The note gives the fallback time as local year-month-day and 24-hour time.
    const QString when = QDateTime::fromSecsSinceEpoch(mtime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    date.Note =
        text ? QStringLiteral("its date \"%1\" does not read under the locale %2; the file's time %3 is taken")
                   .arg(QString::fromLatin1(text->data(), static_cast<qsizetype>(text->size())), QLocale().name(), when)
             : QStringLiteral("it has no date line; the file's time %1 is taken").arg(when);
    return date;
}
