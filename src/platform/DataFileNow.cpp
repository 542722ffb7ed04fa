/*
 * Composes a record's data file as of now, from the current local date and time as text and the
 * separator DecimalSeparator() gives.
 */
#include "platform/DataFileNow.h"

#include <QDateTime>

#include "platform/DateTimeText.h"
#include "platform/GeneralNumberText.h"
#include "unit/DataFile.h"

std::string DataFileOf(const TUnitData& data)
{
    return ComposeDataFile(data, DateTimeText(QDateTime::currentDateTime()).toStdString(), DecimalSeparator());
}
