/*
 * Checks an inventory text line by line: a comment is cut off, blanks are trimmed, and each
 * remaining line is split into up to four fields and checked. Names are then compared case-folded.
 * TProblems gathers every bad line, and ThrowAny turns them into one EInventory, so a file is
 * either taken whole or refused. CheckSharedPorts applies the same gathering to port keys.
 * ReadInventory reads the file and makes each message line start with its path; InventoryRefusal
 * adds the program name in front.
 */
#include "fleet/Inventory.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "serial/PortMap.h"
#include "unit/FileText.h"

namespace {

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // A trailing carriage return goes too, so files with CRLF line ends parse.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Every problem of the file is gathered, so that one edit mends them all.
class TProblems {
public:
    void Add(int line, const std::string& what) { lines_.push_back("line " + std::to_string(line) + ": " + what); }
    // A file that is no inventory at all (a log, a binary) is not repeated
    // line by line.
    void ThrowAny() const
    {
        // At most kShown lines are listed: 25 problems give 20 lines and then "and 5 more bad
        // lines". With no problems nothing is thrown, so callers call it unconditionally.
        std::string text;
        for (std::size_t i = 0; i < lines_.size() && i < kShown; ++i)
            text += (text.empty() ? "" : "\n") + lines_[i];
        if (lines_.size() > kShown)
            text += "\nand " + std::to_string(lines_.size() - kShown) + " more bad lines";
        if (!text.empty())
            throw EInventory(text);
    }

private:
    static constexpr std::size_t kShown = 20;
    std::vector<std::string> lines_;
};

std::string NameProblem(std::string_view name)
{
    // Sizes are counted in bytes. Only the first problem found is reported for a name.
    if (name.empty())
        return "the unit has no name";
    if (name.size() > 100)
        return "the name is longer than 100 bytes";
    if (name.front() == '.' || name.front() == '-')
        return "the name \"" + std::string(name) + "\" starts with \"" + name.front() + "\"";
    for (const char c : name)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "the name \"" + std::string(name) + "\" cannot be a file name";
    return {};
}

// Names are compared as the history finds them: without regard to case.
std::string FoldedName(std::string_view name)
{
    std::string folded(name);
    // Folding is done byte by byte, so "Pump1" and "PUMP1" count as one name.
    std::transform(folded.begin(), folded.end(), folded.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return folded;
}

// One line into a unit; false with the problem noted when it is none.
bool ParseLine(std::string_view line, int lineNumber, TInventoryUnit& unit, TProblems& problems)
{
    // A line that ValidUtf8 gives back changed is refused.
    if (ValidUtf8(line) != line) {
        problems.Add(lineNumber, "the line is not UTF-8 text");
        return false;
    }
    std::string_view fields[4];
    // Only the first three semicolons split, so the rest, semicolons included, is the description.
    // "a;COM3;;x;y" gives name "a", port "COM3", an empty location and the description "x;y". With
    // one semicolon the loop stops at the second field, and the last two fields stay empty.
    for (int i = 0; i < 3; ++i) {
        const std::size_t semi = line.find(';');
        fields[i] = Trim(line.substr(0, semi));
        line = semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1);
        if (semi == std::string_view::npos) {
            if (i == 0) {
                problems.Add(lineNumber, "no \";\" between name and port");
                return false;
            }
            break;
        }
    }
    fields[3] = Trim(line);

    bool good = true;
    // Name and port are both checked before returning, so one line can report two problems.
    if (const std::string why = NameProblem(fields[0]); !why.empty()) {
        problems.Add(lineNumber, why);
        good = false;
    }
    std::string problem;
    std::optional<std::string> port;
    if (fields[1].empty())
        problem = "the unit has no port";
    else
        port = PortNameAsWritten(std::string(fields[1]), problem);
    // When PortNameAsWritten gives no port, its reason in problem is noted.
    if (!port) {
        problems.Add(lineNumber, problem);
        good = false;
    }
    if (!good)
        return false;
    unit.Line = lineNumber;
    unit.Name = fields[0];
    unit.Port = std::move(*port);
    // An empty location becomes the name.
    unit.Location = fields[2].empty() ? unit.Name : std::string(fields[2]);
    unit.Description = fields[3];
    return true;
}

}  // namespace

std::vector<TInventoryUnit> ParseInventory(std::string_view text)
{
    std::vector<TInventoryUnit> units;
    TProblems problems;
    std::map<std::string, int> firstLine;
    // Every line is counted, blank and comment lines too, so the numbers in the messages match the
    // file.
    int lineNumber = 0;
    bool anyLine = false;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Text ending in a line end adds no extra empty line, since the loop stops when nothing is
        // left.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // A "#" anywhere cuts the rest, so a name or description cannot hold one.
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = Trim(line);
        if (line.empty())
            continue;
        // Any line that is not blank counts, even a bad one, so a file of bad lines reports them
        // and not "no unit".
        anyLine = true;
        TInventoryUnit unit;
        if (!ParseLine(line, lineNumber, unit, problems))
            continue;
        // The first line with a name keeps it; each later line with the same folded name is noted
        // with the first one's number.
        const auto [at, inserted] = firstLine.emplace(FoldedName(unit.Name), lineNumber);
        if (!inserted) {
            problems.Add(lineNumber,
                         "the name \"" + unit.Name + "\" is used on line " + std::to_string(at->second) + " already");
            continue;
        }
        units.push_back(std::move(unit));
    }
    // Bad lines are thrown before the empty check.
    problems.ThrowAny();
    if (!anyLine)
        throw EInventory("the inventory lists no unit");
    return units;
}

void CheckSharedPorts(const std::vector<TInventoryUnit>& units, const std::vector<std::string>& keys)
{
    TProblems problems;
    std::map<std::string, std::size_t> first;
    // keys runs parallel to units. The first unit on a key owns it, and each later one is noted
    // with its own line.
    for (std::size_t i = 0; i < units.size() && i < keys.size(); ++i) {
        const auto [at, inserted] = first.emplace(keys[i], i);
        if (!inserted) {
            const TInventoryUnit& other = units[at->second];
            problems.Add(units[i].Line, "\"" + units[i].Name + "\" is on the port of \"" + other.Name + "\" (line " +
                                            std::to_string(other.Line) + "): one port, one unit");
        }
    }
    problems.ThrowAny();
}

std::string InventoryRefusal(const std::string& program, const std::string& path, const EInventory& error)
{
    std::string text;
    std::istringstream lines(error.what());
    for (std::string line; std::getline(lines, line);)
        text += program + ": " + (line.starts_with(path + ": ") ? "" : path + ": ") + line + "\n";
    return text;
}

std::vector<TInventoryUnit> ReadInventory(const std::string& path)
{
    // Binary mode keeps the bytes as they are, so the UTF-8 check and Trim see any carriage
    // return.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EInventory(path + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw EInventory(path + ": cannot be read");
    try {
        return ParseInventory(text.str());
    } catch (const EInventory& e) {
        // Each line of the message names the file, as a compiler's would.
        std::string text = path + ": ";
        // Each line end in the message is followed by the path again.
        for (const char c : std::string(e.what()))
            text += c == '\n' ? "\n" + path + ": " : std::string(1, c);
        throw EInventory(text);
    }
}
