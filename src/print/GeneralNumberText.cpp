/*
 * Writes a value's general number text using the decimal separator of the default QLocale.
 */
#include "print/GeneralNumberText.h"

#include <QLocale>

#include "common/Numbers.h"

// Passes the separator to the core overload as UTF-8, then converts its result to QString.
QString GeneralNumberText(double value) { return QString::fromStdString(GeneralNumberText(value, DecimalSeparator())); }

std::string DecimalSeparator() { return QLocale().decimalPoint().toStdString(); }
