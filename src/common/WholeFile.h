#pragma once
// The one way every program writes a file: replaced whole or not at all.
// Readers (node-exporter's textfile collector, a script polling the output
// folder, another program opening the data file) see the old contents or the
// new ones, never a part, and a failure or a stop leaves the old file as it
// was. The rules:
//  - the new contents go to a hidden temporary file beside the file, which is
//    flushed to the disk and renamed over it; then the folder is flushed too;
//  - a symbolic link is written through: the file it names (at the end of a
//    chain of links) is replaced and the link stays a link;
//  - a file that exists keeps its permissions, and its owner and group where
//    the system lets this user give them (root always; anyone their own
//    groups); a new file gets what the umask gives;
//  - a read-only file (no write permission bit, or not writable by this
//    user), a folder, a device or a pipe is never replaced;
//  - every failure throws EWholeFile with the file's name and the system's
//    reason.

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
    // Checks the file against the rules above and creates the temporary file
    // beside it, with the permissions and owner the file will have. Throws
    // EWholeFile.
    explicit TStagedFile(std::string path);
    ~TStagedFile();
    TStagedFile(const TStagedFile&) = delete;
    TStagedFile& operator=(const TStagedFile&) = delete;

    // Where a writer of its own (a PDF printer) may write instead of Write.
    const std::string& TempPath() const { return temp_; }
    // The whole new contents.
    void Write(std::string_view bytes);
    // Flushes the file to the disk, renames it into place and flushes the folder.
    void Commit();

private:
    std::string path_;    // as named, for messages
    std::string target_;  // the file replaced: path_ with its links followed
    std::string temp_;
    bool committed_ = false;
};

// Writes the bytes as a whole file by the rules above. Throws EWholeFile.
void WriteFileWhole(const std::string& path, std::string_view bytes);

// Why nothing can be made in a folder, for people, with the system's reason:
// "the folder /data/out does not exist (No such file or directory)", "/etc/passwd
// is not a folder (Not a directory)", "you may not create files in the folder
// /srv (Permission denied)". error is the errno of the failed call.
std::string FolderReason(const std::string& folder, int error);
