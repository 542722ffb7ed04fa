#pragma once
// A file replaced whole or not at all: readers (node-exporter's textfile
// collector, a script polling the output folder) see the old contents or the
// new ones, never a part, and a failure or a stop leaves the old file as it was.

#include <stdexcept>
#include <string>
#include <string_view>

class EWholeFile : public std::runtime_error {
public:
    EWholeFile(const std::string& what, int error) : std::runtime_error(what), Errno(error) {}
    int Errno;
};

// Writes the bytes to a hidden temporary file beside the path (its name
// starts with "." and does not end in the path's extension, so collectors
// skip it), flushes it to the disk and renames it into place. The new file
// gets the permissions the umask gives a new file. Throws EWholeFile with
// the path and the system's reason.
void WriteFileWhole(const std::string& path, std::string_view bytes);
