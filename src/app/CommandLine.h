#pragma once
// The desktop program's arguments, read before any window exists by the
// common option reader: -h, --help and --version answer and end the program;
// anything else is refused.

#include <cstdio>
#include <optional>

// The exit code when the program ends here, after printing to out or err;
// nothing when the windows are to start.
std::optional<int> HandleCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err);
