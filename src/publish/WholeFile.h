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

// A file made beside its place and put there only by Commit: several files
// of one unit appear together or not at all. Without Commit the temporary
// file goes with the object.
class TStagedFile {
public:
    // Creates the hidden temporary file beside path. Throws EWholeFile.
    explicit TStagedFile(std::string path);
    ~TStagedFile();
    TStagedFile(const TStagedFile&) = delete;
    TStagedFile& operator=(const TStagedFile&) = delete;

    // Where a writer of its own (a PDF printer) may write instead of Write.
    const std::string& TempPath() const { return temp_; }
    void Write(std::string_view bytes);
    // Flushes the file to the disk and renames it into place.
    void Commit();

private:
    std::string path_;
    std::string temp_;
    bool committed_ = false;
};

// Writes the bytes to a hidden temporary file beside the path (its name
// starts with "." and does not end in the path's extension, so collectors
// skip it), flushes it to the disk and renames it into place. The new file
// gets the permissions the umask gives a new file. Throws EWholeFile with
// the path and the system's reason.
void WriteFileWhole(const std::string& path, std::string_view bytes);
