// The option reader: the input is a command line, its arguments separated by
// NUL bytes. Read through a table with every kind of option, it is either
// refused with a usage error or taken, and what was taken reads back the
// same when given again as --name=value. quadrelix-readout's own table only
// ever refuses with a usage error, and what it takes fits its mode.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "common/OptionReader.h"
#include "readout/Options.h"

namespace {

using TTaken = std::vector<std::pair<std::string, std::string>>;

TOptionTable TableNoting(TTaken& taken)
{
    using V = TOption::TValue;
    auto note = [&taken](const char* name) {
        return [&taken, name](const std::string& v) { taken.emplace_back(name, v); };
    };
    return {
        {"port", V::Required, "PORT", "", note("port")},
        {"text", V::Required, "TEXT", "", note("text"), false, true},
        {"pdf", V::Optional, "FILE", "", note("pdf")},
        {"tag", V::Required, "T", "", note("tag"), true},
        {"quiet", V::None, "", "", note("quiet")},
        {"count", V::Required, "N", "",
         [&taken](const std::string& v) {
             WholeNumberValue(v, 1, 9);
             taken.emplace_back("count", v);
         }},
    };
}

bool AsksForHelp(const std::vector<std::string>& args)
{
    for (const std::string& a : args)
        if (a == "-h" || a == "--help" || a == "--version")
            return true;
    return false;
}

void CheckGenericTable(const std::vector<std::string>& args, bool operands)
{
    TTaken taken;
    TOptionsRead read;
    try {
        read = ReadOptions(TableNoting(taken), args, operands);
    } catch (const EUsage&) {
        FUZZ_CHECK(!AsksForHelp(args));
        return;
    }
    if (AsksForHelp(args)) {
        FUZZ_CHECK(read.Mode != TOptionsRead::TMode::Run);
        FUZZ_CHECK(taken.empty());
        return;
    }
    FUZZ_CHECK(read.Mode == TOptionsRead::TMode::Run);
    FUZZ_CHECK(read.Given.size() == taken.size());
    FUZZ_CHECK(operands || read.Operands.empty());
    for (std::size_t i = 0; i < taken.size(); ++i) {
        FUZZ_CHECK(read.Given[i] == taken[i].first);
        const bool repeatable = taken[i].first == "tag";
        for (std::size_t j = 0; j < i && !repeatable; ++j)
            FUZZ_CHECK(taken[j].first != taken[i].first);
        if (taken[i].first == "port" || taken[i].first == "count" || taken[i].first == "tag")
            FUZZ_CHECK(!taken[i].second.empty());
        if (taken[i].first == "quiet")
            FUZZ_CHECK(taken[i].second.empty());
    }

    // Given again as --name=value (a flag, or an optional value not given,
    // as --name), the same values come in the same order.
    std::vector<std::string> again = read.Operands;
    for (const auto& [name, value] : taken)
        again.push_back(value.empty() && name != "text" ? "--" + name : "--" + name + "=" + value);
    TTaken retaken;
    const TOptionsRead reread = ReadOptions(TableNoting(retaken), again, operands);
    FUZZ_CHECK(retaken == taken);
    FUZZ_CHECK(reread.Operands == read.Operands);
}

void CheckReadoutTable(const std::vector<std::string>& args)
{
    TReadoutOptions o;
    try {
        o = ParseReadoutArguments(args);
    } catch (const EUsage&) {
        return;
    }
    using M = TReadoutOptions::TMode;
    if (o.Mode == M::Inventory)
        FUZZ_CHECK(!o.Inventory.Inventory.empty() &&
                   (!o.Inventory.OutputDir.empty() || !o.Inventory.TextfileDir.empty() || o.Inventory.Json));
    if (o.Mode == M::UnitOutcome)
        FUZZ_CHECK(!o.Port.empty() && (o.Json || !o.TextfileDir.empty()));
    if (o.Location)
        FUZZ_CHECK(o.Location->size() <= 70 * 4 && o.Location->find_first_of("\r\n") == std::string::npos);
    if (o.Description)
        FUZZ_CHECK(o.Description->size() <= 300 * 4);
    FUZZ_CHECK(o.WatchSeconds >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    const bool operands = data[0] & 1;
    std::vector<std::string> args(1);
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    CheckGenericTable(args, operands);
    CheckReadoutTable(args);
    return 0;
}
