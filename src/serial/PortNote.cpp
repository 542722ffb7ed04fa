/*
 * Writes and reads the note beside a port link: three lines of the form key=value, for target, pid
 * and about. PortNoteText writes them in a fixed order. ParsePortNote accepts them in any order,
 * ignores other lines, and keeps the last of repeated keys. WritePortNote records the link's
 * current target and this process's id, so a reader can check whether the note still applies.
 */
#include "serial/PortNote.h"

#include <fstream>
#include <sstream>

#include <unistd.h>

#include "serial/PortFacts.h"

namespace {

constexpr std::string_view kTarget = "target=";
constexpr std::string_view kPid = "pid=";
constexpr std::string_view kAbout = "about=";

}  // namespace

std::string PortNotePath(const std::string& linkPath) { return linkPath + ".about"; }

std::string PortNoteText(const TPortNote& note)
{
    std::string text;
    text.append(kTarget).append(note.Target).append("\n");
    text.append(kPid).append(std::to_string(note.Pid)).append("\n");
    // About is cleaned on writing and again on reading, so even a note edited by hand yields one
    // printable line.
    text.append(kAbout).append(PortFacts::CleanLine(note.About)).append("\n");
    return text;
}

std::optional<TPortNote> ParsePortNote(std::string_view text)
{
    std::istringstream lines{std::string(text)};
    std::string line;
    TPortNote note;
    std::optional<long> pid;
    while (std::getline(lines, line)) {
        const std::string_view l = line;
        if (l.starts_with(kTarget))
            note.Target = l.substr(kTarget.size());
        else if (l.starts_with(kPid))
            pid = PortFacts::ParsePid(l.substr(kPid.size()));
        else if (l.starts_with(kAbout))
            note.About = PortFacts::CleanLine(std::string(l.substr(kAbout.size())));
    }
    // A note needs both a target and a valid pid; a missing about line leaves About empty.
    if (note.Target.empty() || !pid)
        return std::nullopt;
    note.Pid = *pid;
    return note;
}

bool WritePortNote(const std::string& linkPath, const std::string& about)
{
    const std::string target = PortFacts::LinkTarget(linkPath);
    // A path that is not a link, or whose target cannot be read, gets no note.
    if (target.empty())
        return false;
    std::ofstream note(PortNotePath(linkPath), std::ios::trunc);
    note << PortNoteText({target, static_cast<long>(::getpid()), about});
    // False when the file could not be opened or written.
    return static_cast<bool>(note.flush());
}

// The result of unlink is ignored: a note that is already gone is no error.
void RemovePortNote(const std::string& linkPath) { ::unlink(PortNotePath(linkPath).c_str()); }
