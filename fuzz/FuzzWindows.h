#pragma once
// The six windows for fuzz targets whose parsers write into them: a headless
// application on Qt's offscreen platform, a modal seam that never blocks, and
// temporary port roots so that the start-up's port discovery touches no real
// serial device. Built once per process; torn down at exit.

#include <QByteArray>
#include <QString>
#include <vector>

#include "FuzzCheck.h"

// Builds everything on the first call; later calls do nothing.
void StartFuzzWindows();

// Messages shown since the last call (a parser of outside input shows none).
std::vector<QString> TakeFuzzMessages();

// The data file the export would write at this moment, with a fixed date so
// that two compositions compare.
QByteArray ComposeFixedDataFile();

// Stops the process with the first line in which two data files differ.
void FuzzCheckSameFile(const QByteArray& expected, const QByteArray& actual, const char* what);
