/*
 * Gives a number's general text with each point replaced by the decimal separator of the user's
 * locale.
 */
#include "platform/GeneralNumberText.h"

#include <QLocale>

#include "common/Numbers.h"

QString GeneralNumberText(double value)
{
    QString text = QString::fromStdString(GeneralNumberTextC(value));
    const QString separator = QLocale().decimalPoint();
    // Only a locale whose separator is not a point changes the text: "2.5" becomes "2,5" under a
    // comma locale.
    if (separator != QLatin1String("."))
        text.replace(QLatin1Char('.'), separator);
    return text;
}
