#pragma once
// The general number text of a value (the class library's float-to-text),
// written with the user's decimal separator.

#include <QString>

QString GeneralNumberText(double value);
