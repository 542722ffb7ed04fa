#include "fleet/Inventory.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "unit/FileText.h"

namespace {

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

[[noreturn]] void Fail(int line, const std::string& what)
{
    throw EInventory("line " + std::to_string(line) + ": " + what);
}

void CheckName(std::string_view name, int line)
{
    if (name.empty())
        Fail(line, "the unit has no name");
    if (name.size() > 100)
        Fail(line, "the name is longer than 100 bytes");
    if (name.front() == '.' || name.front() == '-')
        Fail(line, "the name \"" + std::string(name) + "\" starts with \"" + name.front() + "\"");
    for (const char c : name)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            Fail(line, "the name \"" + std::string(name) + "\" cannot be a file name");
}

bool IsComName(std::string_view port)
{
    if (port.size() < 4 || port.substr(0, 3) != "COM" || port[3] == '0')
        return false;
    for (const char c : port.substr(3))
        if (c < '0' || c > '9')
            return false;
    return port.size() <= 6;
}

void CheckPort(std::string_view port, int line)
{
    if (port.empty())
        Fail(line, "the unit has no port");
    if (IsComName(port) || port.front() == '/')
        return;
    for (const std::string_view scheme : {"rfc2217://", "tcp://"})
        if (port.substr(0, scheme.size()) == scheme && port.size() > scheme.size())
            return;
    Fail(line, "\"" + std::string(port) + "\" is no port: COMn, a device path, rfc2217://HOST:PORT or tcp://HOST:PORT");
}

}  // namespace

std::vector<TInventoryUnit> ParseInventory(std::string_view text)
{
    std::vector<TInventoryUnit> units;
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = Trim(line);
        if (line.empty())
            continue;
        if (ValidUtf8(line) != line)
            Fail(lineNumber, "the line is no UTF-8 text");

        std::string_view fields[4];
        for (int i = 0; i < 3; ++i) {
            const std::size_t semi = line.find(';');
            fields[i] = Trim(line.substr(0, semi));
            line = semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1);
            if (semi == std::string_view::npos) {
                if (i == 0)
                    Fail(lineNumber, "no \";\" between name and port");
                break;
            }
        }
        fields[3] = Trim(line);

        TInventoryUnit unit;
        unit.Line = lineNumber;
        CheckName(fields[0], lineNumber);
        CheckPort(fields[1], lineNumber);
        unit.Name = fields[0];
        unit.Port = fields[1];
        unit.Location = fields[2].empty() ? unit.Name : std::string(fields[2]);
        unit.Description = fields[3];
        units.push_back(std::move(unit));
    }
    if (units.empty())
        throw EInventory("the inventory lists no unit");

    std::map<std::string, std::size_t> first;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto [at, inserted] = first.emplace(units[i].Name, i);
        if (!inserted) {
            units[i].SameNameLine = units[at->second].Line;
            if (units[at->second].SameNameLine == 0)
                units[at->second].SameNameLine = units[i].Line;
        }
    }
    return units;
}

std::vector<TInventoryUnit> ReadInventory(const std::string& path)
{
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
        throw EInventory(path + ": " + e.what());
    }
}
