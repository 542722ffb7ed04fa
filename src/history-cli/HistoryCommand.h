#pragma once
// quadrelix-history: import data files into the history, list, show, trend,
// health and report.

// The exit codes, as --help and the manual page list them.
enum THistoryExit : int {
    ExitOk = 0,           // done; health: every rule passes
    ExitWarn = 1,         // health: a rule warns
    ExitAlarm = 2,        // health: a rule alarms
    ExitUsage = 3,        // bad arguments
    ExitHistory = 4,      // the history cannot be opened, read or written
    ExitNotFound = 5,     // no such read-out or unit
    ExitRefused = 6,      // import: a file was refused (the others are kept)
    ExitCannotWrite = 7,  // report: "Cannot write this file!"
};

int RunHistoryCommand(int argc, char** argv);
