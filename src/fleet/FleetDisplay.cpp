/*
 * Keeps one row per unit (name, port, status text, failure reason) in parallel vectors built from
 * the inventory, and shows them in one of two modes. In place, Changed updates a row and Draw
 * repaints every row with cursor moves. Plain, Finished prints one line per finished unit. Both
 * calls come from the sessions' threads and take the mutex. End must come last: it draws the final
 * frame, prints in full the reasons that a row cut or flattened, and then turns in-place drawing
 * off.
 */
#include "fleet/FleetDisplay.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "common/Numbers.h"
#include "fleet/Summary.h"
#include "unit/UploadSteps.h"

namespace {

// Cut to a number of columns, counting UTF-8 characters; a wrapped line would
// move every line below it.
std::string Fit(const std::string& text, std::size_t columns)
{
    // A byte of the form 10xxxxxx continues a character, so only the other bytes are counted. The
    // cut falls at the start byte of character number columns+1: for "abc" with columns 2, the
    // test is true at i=2, which gives "ab".
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == columns)
            return text.substr(0, i);
    }
    return text;
}

// A reason of several lines on the one line of its unit.
std::string OneLine(std::string text)
{
    for (char& ch : text)
        if (ch == '\n')
            ch = ' ';
    return text;
}

std::string Pad(const std::string& text, std::size_t width)
{
    // Widths here are byte counts, like nameWidth_ and portWidth_.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

// Each row starts with the text of a default status. The column widths are the longest name and
// port, so the status column lines up.
TFleetDisplay::TFleetDisplay(std::FILE* out, const std::vector<TInventoryUnit>& units, bool inPlace, int width)
    : out_(out), inPlace_(inPlace), width_(width)
{
    for (const auto& unit : units) {
        names_.push_back(unit.Name);
        ports_.push_back(unit.Port);
        status_.push_back(StatusText({}));
        reasons_.emplace_back();
        nameWidth_ = std::max(nameWidth_, unit.Name.size());
        portWidth_ = std::max(portWidth_, unit.Port.size());
    }
}

// The width is written before the row test, so it is set even when the answer is false. The frame
// ends with a line end, so the cursor rests below the last row: N units need more than N terminal
// rows, and 23 units fit a 24-row terminal.
bool TFleetDisplay::CanDrawInPlace(int fd, std::size_t rows, int* width)
{
    winsize size{};
    if (!::isatty(fd) || ::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col < 20)
        return false;
    *width = size.ws_col;
    return size.ws_row > rows;
}

std::string TFleetDisplay::StatusText(const TUnitStatus& s)
{
    switch (s.Phase) {
    case TUnitPhase::Waiting: return "waiting";
    case TUnitPhase::Reading:
        // For example, no step, 40 percent and the second try give "reading 40% (try 2)".
        return "reading" + (s.Step.empty() ? std::string() : " " + StepWords(s.Step)) + " " +
               std::to_string(s.Percent) + "%" + (s.Tries > 1 ? " (try " + std::to_string(s.Tries) + ")" : "");
    case TUnitPhase::Retrying:
        // "trying again" first: a narrow terminal cuts the end of the reason.
        return std::string("try ") + std::to_string(s.Tries) + " failed, trying again: " + FailureKindName(s.Failure) +
               (s.Reason.empty() ? "" : ": " + OneLine(s.Reason));
    case TUnitPhase::Succeeded: return "done";
    case TUnitPhase::Failed:
        return std::string("failed: ") + FailureKindName(s.Failure) +
               (s.Reason.empty() ? "" : ": " + OneLine(s.Reason));
    }
    // This is reached only by a phase value outside the listed cases.
    return {};
}

std::string TFleetDisplay::PlainLine(const TReadoutOutcome& o)
{
    // Tries 1 gives "1 try" and Tries 3 gives "3 tries". A failure gets ": reason" only when
    // FailureText is not empty.
    const std::string tries = std::to_string(o.Tries) + (o.Tries == 1 ? " try" : " tries");
    if (o.Succeeded)
        return o.Name + ": done in " + FormatFixed(o.Seconds, 1) + " s (" + tries + ")";
    std::string line = o.Name + ": failed: " + FailureKindName(o.Failure) + " (" + tries + ")";
    const std::string reason = FailureText(o);
    return reason.empty() ? line : line + ": " + reason;
}

void TFleetDisplay::Changed(std::size_t unit, const TUnitStatus& status)
{
    if (!inPlace_)
        return;
    std::lock_guard lock(mutex_);
    status_.at(unit) = StatusText(status);
    // Only a failed unit keeps its reason, so that End can print it in full.
    reasons_.at(unit) = status.Phase == TUnitPhase::Failed ? status.Reason : std::string();
    dirty_ = true;
    const bool final = status.Phase == TUnitPhase::Succeeded || status.Phase == TUnitPhase::Failed;
    // A final phase forces the frame past the 100 ms limit, so no unit's last state waits for a
    // later change.
    Draw(final);
}

void TFleetDisplay::Finished(const TReadoutOutcome& outcome)
{
    if (inPlace_)
        return;
    std::lock_guard lock(mutex_);
    // Under the lock, lines from different sessions never interleave.
    std::fprintf(out_, "%s\n", PlainLine(outcome).c_str());
    std::fflush(out_);
}

void TFleetDisplay::Flush()
{
    std::lock_guard lock(mutex_);
    // This draws when something changed since the last frame, or when no frame has been drawn yet.
    if (inPlace_ && (dirty_ || !drawn_))
        Draw(true);
}

void TFleetDisplay::End()
{
    Flush();
    if (!inPlace_)
        return;
    // The lock is taken only after Flush, which takes it itself; std::mutex cannot be locked twice
    // by one thread.
    std::lock_guard lock(mutex_);
    const std::size_t columns = std::size_t(width_ - 1);
    for (std::size_t i = 0; i < names_.size(); ++i) {
        const std::string line = Line(i);
        // A reason is printed when Fit cut the row, or when it had line ends that OneLine turned
        // into spaces.
        if (!reasons_[i].empty() && (Fit(line, columns) != line || reasons_[i].find('\n') != std::string::npos))
            std::fprintf(out_, "%s: %s\n", names_[i].c_str(), reasons_[i].c_str());
    }
    std::fflush(out_);
    // From here on, Changed returns at once and Finished prints plain lines.
    inPlace_ = false;
}

std::string TFleetDisplay::Line(std::size_t unit) const
{
    return Pad(names_[unit], nameWidth_) + "  " + Pad(ports_[unit], portWidth_) + "  " + status_[unit];
}

// At most ten frames a second: 64 units report progress often.
void TFleetDisplay::Draw(bool force)
{
    const auto now = std::chrono::steady_clock::now();
    if (!force && drawn_ && now - lastDraw_ < std::chrono::milliseconds(100))
        return;
    std::string frame;
    if (drawn_)
        frame += "\x1b[" + std::to_string(names_.size()) + "A";
    for (std::size_t i = 0; i < names_.size(); ++i) {
        // One column is left free, so a full row does not wrap. The carriage return starts at
        // column 0, and the erase-to-end clears the tail of a longer old row.
        frame += "\r" + Fit(Line(i), std::size_t(width_ - 1)) + "\x1b[K\n";
    }
    std::fputs(frame.c_str(), out_);
    std::fflush(out_);
    drawn_ = true;
    dirty_ = false;
    lastDraw_ = now;
}
