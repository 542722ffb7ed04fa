#pragma once
// The general number text of a value (the class library's float-to-text),
// written with the user's decimal separator.

#include <QString>
#include <string>

QString GeneralNumberText(double value);

// The user's decimal separator as UTF-8, for the core's number texts.
std::string DecimalSeparator();
