#pragma once
// The class library's date and time texts, in the user's locale.

#include <QDate>
#include <QString>
#include <QTime>

// The short date.
QString DateToStr(const QDate& date);
// The long time with hours, minutes and seconds, without a zone name.
QString TimeToStr(const QTime& time);
