#pragma once
// The inventory of units: one a line, "name;port;location;description".
// A "#" starts a comment; blank lines are skipped. The port is COMn, a device
// path, or an rfc2217:// or tcp:// address; the location defaults to the
// name, the description to nothing (it takes the rest of the line, ";"
// included).

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct TInventoryUnit {
    std::string Name;
    std::string Port;
    std::string Location;
    std::string Description;
    int Line = 0;
    // Another line has the same name: its files would overwrite this one's,
    // so neither is read out. ParseInventory refuses such a file whole; the
    // mark stays for units listed by other means.
    int SameNameLine = 0;
};

// A file that is no inventory; the text names the line and what is wrong.
class EInventory : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole text is checked before a unit is given back: EInventory names
// every bad line, one a line of its message: a line without a port, a name
// that cannot be a file name (empty, "/" or a control character in it,
// starting with "." or "-", longer than 100 bytes), a name used before
// (without regard to case, as the history finds units), a port name that
// --port refuses too (COM1 ... COM16 in any case, given back as "COMn"), a
// text that is no UTF-8; and an inventory without units.
std::vector<TInventoryUnit> ParseInventory(std::string_view text);

// Two units on one port (keys[i] the PortKey of units[i]) would be read out
// twice over one line: EInventory naming each such line.
void CheckSharedPorts(const std::vector<TInventoryUnit>& units, const std::vector<std::string>& keys);

// The refusal as a program prints it: one line "PROGRAM: FILE: ..." for each
// line of the error, ending in a line end.
std::string InventoryRefusal(const std::string& program, const std::string& path, const EInventory& error);

// Reads and parses the file; EInventory also when it cannot be read.
std::vector<TInventoryUnit> ReadInventory(const std::string& path);
