/*
 * Composes a record's data file stamped with the present local date and time and
 * DecimalSeparator()'s separator.
 */
#include "print/DataFileNow.h"

#include <QDateTime>

#include "print/DateTimeText.h"
#include "print/GeneralNumberText.h"
#include "unit/DataFile.h"

std::string DataFileOf(const TUnitData& data)
{
    return ComposeDataFile(data, DateTimeText(QDateTime::currentDateTime()).toStdString(), DecimalSeparator());
}
