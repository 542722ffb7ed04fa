#pragma once
// quadrelix-readout as a child process: its own port-links directory under a
// private XDG_RUNTIME_DIR, empty stand-ins for /dev and /sys so that it never
// sees the machine's serial devices, no display, and its standard output and
// error captured in files (or standard error on a pseudo-terminal).

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

#include "TempPortRoots.h"

// Where a child runs: the runtime directory with quadrelix/ports (mode 0700)
// and the directories for the files it writes.
class TReadoutPlace {
public:
    TReadoutPlace();

    const std::string& Runtime() const { return runtime_; }
    const std::string& Links() const { return links_; }
    // A path in a private directory for files of the test.
    std::string File(const std::string& name) const { return files_ + "/" + name; }
    // The environment a child gets on top of the test's own.
    std::map<std::string, std::string> Environment() const;
    // A port map over the same links, for opening the child's ports in-test.
    TPortRoots Roots() const { return {dev_, sys_, links_}; }

private:
    TTempDir dir_;
    std::string runtime_, links_, dev_, sys_, files_;
};

struct TChildEnd {
    bool Exited = false;  // ended by exit(), not by a signal
    int Code = -1;        // exit code when Exited
    int Signal = 0;       // the signal that ended it otherwise
    bool TimedOut = false;
    std::string Out, Err;
};

class TReadoutChild {
public:
    // Starts the program with the arguments. extraEnv is added to the place's
    // environment. With a non-negative stderrFd the child's standard error is
    // that descriptor (e.g. a pseudo-terminal) instead of a file.
    TReadoutChild(const TReadoutPlace& place, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& extraEnv = {}, int stderrFd = -1);
    // Another of the project's programs in the same place (quadrelix-gateway).
    TReadoutChild(const std::string& program, const TReadoutPlace& place, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& extraEnv = {}, int stderrFd = -1);
    ~TReadoutChild();
    TReadoutChild(const TReadoutChild&) = delete;
    TReadoutChild& operator=(const TReadoutChild&) = delete;

    // What the child wrote to standard output so far.
    std::string OutSoFar() const;
    void Send(int signo) const;
    // Waits for the end; a child still running after the time is killed.
    TChildEnd Wait(std::chrono::milliseconds limit = std::chrono::seconds(60));

private:
    pid_t pid_ = -1;
    std::string outPath_, errPath_;
};

// Runs the program to its end.
TChildEnd RunReadout(const TReadoutPlace& place, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& extraEnv = {},
                     std::chrono::milliseconds limit = std::chrono::seconds(60));

std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
// Text lines of a child's output, without line ends.
std::vector<std::string> Lines(const std::string& text);
// A comma locale for the child where the machine has one; empty otherwise.
std::string CommaLocale();
