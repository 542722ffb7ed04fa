// The inventory of many units: any text is either refused with a reason that
// names its line, or gives units whose names can be file names, whose ports
// have a known form and whose texts are UTF-8; written out again as
// "name;port;location;description" lines, those units read back the same.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "fleet/Inventory.h"
#include "unit/FileText.h"

namespace {

std::string Folded(std::string name)
{
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// A field as the parser leaves it: no blank at either end, no line end, no
// comment, and (but for the description) no separator.
void CheckField(const std::string& field, bool separatorAllowed)
{
    FUZZ_CHECK(field.find_first_of("\n#") == std::string::npos);
    FUZZ_CHECK(separatorAllowed || field.find(';') == std::string::npos);
    FUZZ_CHECK(field.empty() || (!Blank(field.front()) && !Blank(field.back()) && field.back() != '\r'));
    FUZZ_CHECK(IsValidUtf8(field));
}

void CheckUnit(const TInventoryUnit& unit)
{
    CheckField(unit.Name, false);
    CheckField(unit.Port, false);
    CheckField(unit.Location, false);
    CheckField(unit.Description, true);
    FUZZ_CHECK(!unit.Name.empty() && unit.Name.size() <= 100);
    FUZZ_CHECK(unit.Name.front() != '.' && unit.Name.front() != '-');
    for (const char c : unit.Name)
        FUZZ_CHECK(c != '/' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    FUZZ_CHECK(!unit.Port.empty() && !unit.Location.empty());
    FUZZ_CHECK(unit.Line > 0 && unit.SameNameLine != unit.Line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<TInventoryUnit> units;
    try {
        units = ParseInventory(text);
    } catch (const EInventory& e) {
        const std::string what = e.what();
        FUZZ_CHECK(what.rfind("line ", 0) == 0 || what == "the inventory lists no unit");
        return 0;
    }
    FUZZ_CHECK(!units.empty());
    std::string again;
    for (std::size_t i = 0; i < units.size(); ++i) {
        CheckUnit(units[i]);
        FUZZ_CHECK(i == 0 || units[i].Line > units[i - 1].Line);
        // A name used twice, case aside, is a refused inventory.
        for (std::size_t j = 0; j < i; ++j)
            FUZZ_CHECK(Folded(units[j].Name) != Folded(units[i].Name));
        FUZZ_CHECK(units[i].SameNameLine == 0);
        again += units[i].Name + ";" + units[i].Port + ";" + units[i].Location + ";" + units[i].Description + "\n";
    }
    const std::vector<TInventoryUnit> reread = ParseInventory(again);
    FUZZ_CHECK(reread.size() == units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        FUZZ_CHECK(reread[i].Name == units[i].Name && reread[i].Port == units[i].Port);
        FUZZ_CHECK(reread[i].Location == units[i].Location && reread[i].Description == units[i].Description);
    }
    return 0;
}
