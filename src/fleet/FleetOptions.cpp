/*
 * Turns the arguments of an inventory run into TInventoryRunOptions in one pass. Each option that
 * takes a value takes the next argument through the value lambda, which also moves the index past
 * it. After the loop, combinations are checked and trailing slashes are stripped from the folders.
 * Every refusal is an EFleetUsage whose text names the option.
 */
#include "fleet/FleetOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

long WholeNumber(const std::string& option, const std::string& text, long low, long high)
{
    char* end = nullptr;
    // strtol sets errno only on failure, so it is cleared first; ERANGE then marks a number beyond
    // long.
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    // Empty text, anything after the digits, overflow, or a value outside low..high is refused:
    // "3x" stops at "x" and throws. strtol still accepts leading blanks and a sign.
    if (text.empty() || *end != '\0' || errno != 0 || n < low || n > high)
        throw EFleetUsage(option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                          ", not \"" + text + "\"");
    return n;
}

double Seconds(const std::string& option, const std::string& text)
{
    char* end = nullptr;
    const double s = std::strtod(text.c_str(), &end);
    // The negated test also refuses NaN, since every comparison with NaN is false; infinity fails
    // the upper bound.
    if (text.empty() || *end != '\0' || !(s > 0 && s <= 3600))
        throw EFleetUsage(option + " takes seconds above 0 and up to 3600, not \"" + text + "\"");
    return s;
}

}  // namespace

bool IsInventoryRun(const std::vector<std::string>& args)
{
    // Only the exact argument counts, wherever it stands; "--inventory=FILE" does not.
    for (const auto& a : args)
        if (a == "--inventory")
            return true;
    return false;
}

TInventoryRunOptions ParseFleetArguments(const std::vector<std::string>& args)
{
    TInventoryRunOptions o;
    // The default retries are set here, before parsing, and match the help text; a later --retries
    // overrides them.
    o.Fleet.Retries = 2;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The next argument is taken whatever it is, even one that starts with "--". Only an
        // option in last place throws for want of a value.
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw EFleetUsage(a + " needs a value");
            return args[++i];
        };
        if (a == "--inventory") {
            // A repeated option keeps its last value.
            o.Inventory = value();
        } else if (a == "--parallel") {
            o.Fleet.Parallel = int(WholeNumber(a, value(), 1, TFleetOptions::kMaxParallel));
        } else if (a == "--retries") {
            o.Fleet.Retries = int(WholeNumber(a, value(), 0, 10));
        } else if (a == "--time-limit") {
            // For example, "0.5" gives 500 ms.
            o.Fleet.TimeLimit = std::chrono::milliseconds(std::llround(Seconds(a, value()) * 1000));
        } else if (a == "--output-dir") {
            o.OutputDir = value();
        } else if (a == "--pdf") {
            o.Pdf = true;
        } else if (a == "--textfile") {
            o.TextfileDir = value();
        } else if (a == "--format") {
            const std::string& format = value();
            if (format != "json")
                throw EFleetUsage("--format takes json, not \"" + format + "\"");
            o.Json = true;
        } else if (a == "--quiet") {
            o.Quiet = true;
        } else if (a == "--no-history") {
            o.NoHistory = true;
        } else {
            throw EFleetUsage("\"" + a + "\" is no option of an inventory run");
        }
    }
    // These checks run after the loop, so the order of the options does not matter.
    if (o.Inventory.empty())
        throw EFleetUsage("--inventory needs a file");
    if (o.Pdf && o.OutputDir.empty())
        throw EFleetUsage("--pdf with --inventory needs --output-dir");
    if (o.OutputDir.empty() && o.TextfileDir.empty() && !o.Json)
        throw EFleetUsage("--inventory needs --output-dir, --textfile or --format json: nothing would be kept");
    // Slashes are stripped only after the checks, and a lone "/" stays. "out//" becomes "out", so
    // joined paths read "out/NAME.csv".
    for (std::string* dir : {&o.OutputDir, &o.TextfileDir})
        while (dir->size() > 1 && dir->back() == '/')
            dir->pop_back();
    return o;
}

const char* FleetHelpText()
{
    // The ranges and defaults stated here must stay in step with the checks above: retries 0 to 10
    // with a default of 2.
    return "Many units from an inventory (one \"name;port;location;description\" a line):\n"
           "  --inventory FILE     read out every unit of FILE\n"
           "  --parallel N         at most N sessions at once (1 to 64; default: all, up to 64)\n"
           "  --retries R          further tries of a busy port, a server that refused or\n"
           "                       cannot be reached, a unit that did not answer (0 to 10,\n"
           "                       default 2); \"Upload Error!\" is tried once more\n"
           "  --time-limit SECONDS the longest one try may take (default 60)\n"
           "  --output-dir DIR     NAME.csv per unit read out, summary.csv of all\n"
           "  --pdf                NAME.pdf beside each NAME.csv\n"
           "  --textfile DIR       NAME.prom per unit for node-exporter's textfile collector\n"
           "  --format json        the outcomes as JSON on standard output\n"
           "  --no-history         keep these read-outs out of the history of read-outs\n"
           "Exit codes of an inventory run: 0 every unit read out, 10 some failed,\n"
           "2 a bad inventory or options, 130 stopped by Ctrl-C.\n";
}
