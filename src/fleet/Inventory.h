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
    // so neither is read out.
    int SameNameLine = 0;
};

// A file that is no inventory; the text names the line and what is wrong.
class EInventory : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws EInventory for a line without a port, a name that cannot be a file
// name (empty, "/" or a control character in it, starting with "." or "-",
// longer than 100 bytes), a port of no known form, texts that are no UTF-8,
// and for an inventory without units.
std::vector<TInventoryUnit> ParseInventory(std::string_view text);

// Reads and parses the file; EInventory also when it cannot be read.
std::vector<TInventoryUnit> ReadInventory(const std::string& path);
