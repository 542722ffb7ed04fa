#pragma once
// The class library's date and time texts, in the user's locale.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

// The short date.
QString DateToStr(const QDate& date);
// The long time with hours, minutes and seconds, without a zone name.
QString TimeToStr(const QTime& time);

// The data file's line 8: the user's short date, "/", and the user's long
// time without a zone name.
QString DateTimeText(const QDateTime& now);

// Reads a date and time as DateToStr, "/" and TimeToStr write them, under the
// user's locale (the data file's line 8). A two-digit year is one of
// 2000 ... 2099. Nothing when the text does not follow the locale's formats.
std::optional<QDateTime> ReadDateTimeText(const QString& text);
