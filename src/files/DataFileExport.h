#pragma once
// The data file as the export writes it.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "print/DateTimeText.h"

// The data file of what the windows show at this moment; `now` dates line 8.
QByteArray ComposeDataFile(const QDateTime& now);
