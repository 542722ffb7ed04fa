#pragma once
// Whole-file reading for the data file: reading never blocks on something
// that is not a file. Writing goes through common/WholeFile.h.

#include <QByteArray>
#include <QString>

#include <string>

enum class TReadOutcome { Ok, CannotOpen, ReadError };

// Larger files are no data file; reading stops there with a read error.
inline constexpr qint64 MaxDataFileSize = 16 * 1024 * 1024;

// Reads a whole regular file. CannotOpen: missing, not permitted, or not a
// regular file (a directory, a pipe, a device). ReadError: the reading failed
// or the file exceeds MaxDataFileSize. why, when given, says why not, with
// the system's reason ("No such file or directory").
TReadOutcome ReadWholeFile(const QString& path, QByteArray& bytes, std::string* why = nullptr);
