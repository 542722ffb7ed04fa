#pragma once
// The note a publisher leaves beside its port link, saying what is behind it:
// "<link>.about" with the lines "target=<where the link pointed>",
// "pid=<the publishing process>" and "about=<one line for the operator>".
// The simulator writes it, the Port menu reads it; both through here. No Qt.

#include <optional>
#include <string>
#include <string_view>

// What the simulator's note says.
inline constexpr char kSimulatedUnitAbout[] = "Simulated turning unit (quadrelix-unit-sim)";

struct TPortNote {
    std::string Target;  // the link's target when the note was written
    long Pid = 0;        // the publishing process
    std::string About;   // one line for the operator
};

std::string PortNotePath(const std::string& linkPath);
// The note's file contents, and back; nullopt for a note without target or
// a valid process id.
std::string PortNoteText(const TPortNote& note);
std::optional<TPortNote> ParsePortNote(std::string_view text);

// Writes the note for the link as it points now, by this process. It counts
// only while the link still points there and this process lives.
bool WritePortNote(const std::string& linkPath, const std::string& about);
void RemovePortNote(const std::string& linkPath);
