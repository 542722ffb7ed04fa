#pragma once
// What the tests of the machine-readable outputs share: a record with every
// kind of value, a temporary folder, and running a checker program.

#include <string>
#include <vector>

#include "publish/ReadoutOutcome.h"

// A succeeded read-out of a unit with lit and dark lamps, angles of both
// signs and a filled histogram; every field reached.
TReadoutOutcome SampleOutcome();

// A folder removed with its contents when the object goes.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);

struct TRunResult {
    int ExitCode = -1;   // -1 when the program could not run or was killed
    std::string Output;  // standard output and standard error together
};
// Runs a program with the arguments, its standard input from a file (or
// /dev/null when empty).
TRunResult RunProgram(const std::vector<std::string>& argv, const std::string& stdinPath = {});

// The full path of a program found in PATH or in the sbin folders; empty
// when there is none.
std::string FindProgram(const std::string& name);
