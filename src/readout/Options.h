#pragma once
// The command line of quadrelix-readout: what to do, parsed and checked
// before anything touches a port or a file. No Qt here.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct TReadoutOptions {
    enum class TMode { ReadOut, FromFile, Watch, ListPorts, Help, Version };

    TMode Mode = TMode::ReadOut;
    // "COM1" ... "COM16", a device path or a network port ("rfc2217://HOST:PORT",
    // "tcp://HOST:PORT"); empty: the port discovery chooses.
    std::string Port;
    std::string Output;
    std::string Pdf;
    std::string From;
    std::optional<std::string> Location;
    std::optional<std::string> Description;  // lines separated by CR LF
    double WatchSeconds = 0;
    bool Quiet = false;
    bool NoHistory = false;  // leave the history of read-outs alone

    // Neither --output nor --pdf: the data file goes to standard output.
    bool ToStandardOutput() const { return Output.empty() && Pdf.empty(); }
};

// A command line that cannot be taken; the text says what is wrong.
class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments without the program name. Throws EUsage.
TReadoutOptions ParseReadoutArguments(const std::vector<std::string>& args);

// The short usage lines, and the whole --help text with the exit codes.
const char* UsageText();
std::string HelpText();

// The exit codes of the program besides those of the system's messages
// (ExitCodeOf in unit/SystemTexts.h, 3 ... 9).
enum TExitCode : int {
    exOk = 0,
    exFailure = 1,
    exUsage = 2,
};
