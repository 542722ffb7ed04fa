#pragma once
// Why a port cannot be opened and what each port is, in plain words the
// operator can act on. Reads only what the machine tells any user: the
// device's owner, group and mode, the process's groups and the group
// database, lock files, /proc/locks and /proc/*/fd, and sysfs. No Qt.

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

#include "serial/PortNote.h"

class TPortMap;

// Where the diagnosis looks; tests hand in their own.
struct TDiagnosisRoots {
    std::string Proc = "/proc";
    std::vector<std::string> LockDirs = {"/var/lock", "/run/lock"};
    // The longest the search for the program holding a device may take.
    std::chrono::milliseconds HolderSearchBudget{250};
};

// The failed attempt to open a port.
struct TOpenFailure {
    enum class TStep { Open, ReadSettings, ApplySettings };

    std::string PortName;  // "COM1"; empty when no port was selected
    std::string Path;      // the device or port link that was opened; empty when the name maps to nothing
    std::string LinksDir;  // the port-links directory the map follows
    std::string LastPath;  // what the name was the last time it opened, if it ever did
    int Error = 0;         // errno of the failing call
    TStep Step = TStep::Open;
};

// The operator's reason for the failure: what the port is, what went wrong
// and what to do. Several lines; never empty.
std::string DiagnoseOpenFailure(const TOpenFailure& failure, const TDiagnosisRoots& roots = {});

// The facts behind a refused open, and the reason they make. Apart from
// DiagnoseOpenFailure so that every combination can be checked.
struct TPermissionFacts {
    std::string Device;
    std::string Owner;  // user name, or the number when it has none
    std::string Group;  // group name, or the number
    mode_t Mode = 0;
    std::string User;                     // who we run as
    bool IsOwner = false;                 // the device belongs to us
    bool InSessionGroups = false;         // this process has the device's group
    bool ListedInGroup = false;           // the group database lists us in it
    bool GroupIsRoot = false;             // the device's group is root's own
    std::string SerialGroup = "dialout";  // the machine's usual group for serial devices
    bool InSerialGroup = false;           // this process has that group
    bool ListedInSerialGroup = false;     // the group database lists us in it
};
std::string PermissionReason(const TPermissionFacts& facts);

// The facts for device as seen by this process.
TPermissionFacts CurrentPermissionFacts(const std::string& device);

// A program that has the device: its name (argv[0] without directories, else
// the kernel's short name) and process id, and how it was found.
struct THolder {
    long Pid = 0;
    std::string Program;
    std::string How;  // "lock", "lock file /var/lock/LCK..ttyUSB0", "open"
};

// The programs holding device, best evidence first: the holder of a flock on
// it, a live lock file, then processes with the device open (only those
// whose descriptors we may see). Stops searching when the budget is spent.
std::vector<THolder> FindHolders(const std::string& device, const TDiagnosisRoots& roots = {});

// The about line of the publisher's note beside a port link (PortNote.h)
// while the link still points where it did and the publisher lives; empty
// otherwise.
std::string ReadPortNote(const std::string& linkPath, const TDiagnosisRoots& roots = {});

// What the Port menu says about a port.
struct TPortDescription {
    std::string About;    // device, link target, USB adapter, simulated unit: one fact a line
    std::string Problem;  // why it cannot be opened, where that shows without opening it; empty otherwise
};
TPortDescription DescribePort(const TPortMap& map, const std::string& portName, const TDiagnosisRoots& roots = {});
