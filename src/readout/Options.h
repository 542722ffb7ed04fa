#pragma once
// The command line of quadrelix-readout: what to do, parsed and checked
// before anything touches a port or a file. No Qt here.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/OptionReader.h"
#include "fleet/InventoryRun.h"

struct TReadoutOptions {
    enum class TMode { ReadOut, FromFile, Watch, ListPorts, UnitOutcome, Inventory, Help, Version };

    TMode Mode = TMode::ReadOut;
    // "COM1" ... "COM16", a device path or a network port ("rfc2217://HOST:PORT",
    // "tcp://HOST:PORT"); empty: the port discovery chooses.
    std::string Port;
    std::string Output;
    std::string Pdf;
    std::string From;
    std::optional<std::string> Location;
    std::optional<std::string> Description;  // lines separated by CR LF
    std::string UnitName;                    // the unit's name in the history; empty: its location
    double WatchSeconds = 0;
    bool Quiet = false;
    bool NoHistory = false;  // leave the history of read-outs alone
    // One unit's outcome for machines (--format json, --textfile DIR).
    bool Json = false;
    std::string TextfileDir;
    // Many units (--inventory FILE); Quiet, NoHistory, Json and TextfileDir
    // are copied into it.
    TInventoryRunOptions Inventory;

    // Neither --output nor --pdf: the data file goes to standard output.
    bool ToStandardOutput() const { return Output.empty() && Pdf.empty(); }
};

// The arguments without the program name. Throws EUsage (common/OptionReader.h).
TReadoutOptions ParseReadoutArguments(const std::vector<std::string>& args);

// The limits the Project Information dialog puts on typing; longer texts
// are cut there, as typing would stop.
inline constexpr int kLocationLimit = 70;
inline constexpr int kDescriptionLimit = 300;

// The short usage lines, and the whole --help text with the exit codes.
const char* UsageText();
std::string HelpText();

// The exit codes of the program besides those of the system's messages
// (ExitCodeOf in unit/SystemTexts.h, 3 ... 9).
enum TExitCode : int {
    exOk = 0,
    exFailure = 1,
    exUsage = kExitUsage,
};
