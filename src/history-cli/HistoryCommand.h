#pragma once
// quadrelix-history: import data files into the history, list, show, trend,
// health and report.

// The exit codes, as --help and the manual page list them.
enum THistoryExit : int {
    ExitOk = 0,           // done; health: every rule passes
    ExitWarn = 1,         // health: a rule warns
    ExitUsage = 2,        // bad arguments, as every program of Quadrelix
    ExitAlarm = 3,        // health: a rule alarms
    ExitHistory = 4,      // the history cannot be opened, read or written
    ExitNotFound = 5,     // no such read-out or unit
    ExitRefused = 6,      // import: a file was refused (the others are kept)
    ExitCannotWrite = 7,  // report: "Cannot write this file!"
};

int RunHistoryCommand(int argc, char** argv);
