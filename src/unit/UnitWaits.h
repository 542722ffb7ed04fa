#pragma once
// The waits the unit needs, in one place: the program waits them, and the
// benchmarks count them as the floor no implementation may go below.

struct TUnitWaits {
    unsigned DtrRtsOnMs = 50;       // the open: DTR and RTS on, before RTS goes off
    unsigned RtsOffMs = 200;        // the open: RTS off, before the line is used
    unsigned PerByteMs = 4;         // after each command byte, before its echo is read
    unsigned ShortReplyMs = 50;     // after the command, before a one-line reply is read
    unsigned ListReplyMs = 600;     // after the command, before a list reply is read
    unsigned ReplyQuietMs = 50;     // the pause between two bytes that ends a list reply
    unsigned UploadPauseMs = 300;   // before the check, and after the lists that need it
    unsigned ProbeMs = 100;         // the discovery: after the open, before the check
    unsigned MeasureEveryMs = 100;  // the live angle is asked for this often
};

inline constexpr TUnitWaits UnitWaits{};
