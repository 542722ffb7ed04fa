/*
 * Parses quadrelix-readout's arguments into a TReadoutOptions. One table of every option is built
 * from UnitOptions and InventoryOptions, and each entry's handler fills the options object as
 * ReadOptions meets it. ChooseMode then picks the mode from which option was given and refuses
 * options that mode does not take. CheckInventory hands the shared options to the inventory run,
 * and the last checks look across options. HelpText builds its option help from the same two
 * tables.
 */
#include "readout/Options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "common/OptionReader.h"

#include "serial/PortMap.h"
#include "serial/NetworkLine.h"
#include "unit/ProjectInfo.h"

namespace {

// COMn in any case, an absolute device path, or a network port as the
// port-links directory takes it.
std::string PortArgument(const std::string& value)
{
    // PortNameAsWritten leaves its reason in problem when it refuses the value; that reason
    // becomes the usage error.
    std::string problem;
    if (auto name = PortNameAsWritten(value, problem))
        return std::move(*name);
    throw EUsage(problem);
}

// Seconds as a plain decimal number, 0 or more.
double SecondsArgument(const std::string& value)
{
    // Any value PlainDecimal refuses becomes a usage error that quotes the value.
    const std::optional<double> seconds = PlainDecimal(value);
    if (!seconds)
        throw EUsage("\"" + value + "\" is not a time; give the seconds as a number, 0 or more");
    return *seconds;
}

// The options of one read-out, of a saved file, the live angle and the ports.
TOptionTable UnitOptions(TReadoutOptions& o)
{
    using V = TOption::TValue;
    // Every handler captures o by reference, so the table must not be used after o is gone.
    return {
        {"port", V::Required, "PORT",
         "use this port instead of searching COM1 to COM16\nfor the unit: COM1 to COM16, a device path such as\n"
         "/dev/ttyUSB0, or a network port rfc2217://HOST:PORT\nor tcp://HOST:PORT",
         [&o](const std::string& v) { o.Port = PortArgument(v); }},
        {"output", V::Required, "FILE.csv", "write the data file here", [&o](const std::string& v) { o.Output = v; }},
        {"pdf", V::Optional, "FILE.pdf",
         "print the report into this PDF file\n(without --output and --pdf, the data file goes to\nstandard output; "
         "with --inventory no FILE: NAME.pdf\nbeside each NAME.csv)",
         [&o](const std::string& v) { o.Pdf = v; }},
        {"location", V::Required, "TEXT",
         "the Project Information's location (cut to 70\ncharacters, as typing stops; default \"-.-\")",
         [&o](const std::string& v) {
             // A line break is refused before cutting, so a cut cannot hide it.
             if (v.find_first_of("\r\n") != std::string::npos)
                 throw EUsage("the location is one line");
             // Anything past kLocationLimit is dropped rather than refused.
             o.Location = CutToEditLimit(v, kLocationLimit);
         },
         false, true},
        {"description", V::Required, "TEXT",
         "its description (cut to 300 characters, a line\nbreak counting as two; default \"-.-\")",
         [&o](const std::string& v) { o.Description = CrLfBreaks(CutToEditLimit(v, kDescriptionLimit)); }, false, true},
        {"unit", V::Required, "NAME", "the unit's name in the history (default: its location)",
         [&o](const std::string& v) {
             // The history name is kept as given, without being cut.
             if (v.find_first_of("\r\n") != std::string::npos)
                 throw EUsage("the name is one line");
             o.UnitName = v;
         }},
        {"from", V::Required, "FILE.csv", "no unit: load this saved data file instead, as\nFile > Load File does",
         [&o](const std::string& v) { o.From = v; }},
        {"watch", V::Required, "SECONDS",
         "the live angle: one line \"time;angle\" per\nmeasurement (ISO 8601 time, \".\" as decimal point)\n"
         "until the time is up or Ctrl-C",
         [&o](const std::string& v) { o.WatchSeconds = SecondsArgument(v); }},
        {"list-ports",
         V::None,
         "",
         "the ports COM1 to COM16 that exist, their devices,\nand whether the unit answers there",
         {}},
        {"format", V::Required, "json", "the outcome as JSON on standard output",
         [&o](const std::string& v) {
             // Only the value json is taken; the flag records that it was given.
             if (v != "json")
                 throw EUsage("takes json, not \"" + v + "\"");
             o.Json = true;
         }},
        {"textfile", V::Required, "DIR",
         "NAME.prom for node-exporter's textfile collector\n(one unit: NAME is the port, \"/\" and the like as \"_\")",
         [&o](const std::string& v) { o.TextfileDir = v; }},
        {"quiet", V::None, "", "no progress line on a terminal", [&o](const std::string&) { o.Quiet = true; }},
        {"no-history", V::None, "",
         "keep this read-out out of the history of read-outs\n(by default each read-out, and each file read with\n"
         "--from that is new to it, is kept; see\nquadrelix-history(1))",
         [&o](const std::string&) { o.NoHistory = true; }},
        {"database", V::Required, "URL",
         "the plant's server to forward the history to\n(default: the setting database of quadrelix.conf)",
         [&o](const std::string& v) { o.Database = v; }},
    };
}

// The options of many units from an inventory, besides --pdf, --textfile,
// --format, --quiet and --no-history.
TOptionTable InventoryOptions(TReadoutOptions& o)
{
    using V = TOption::TValue;
    // fleet refers into o, so the handlers below fill o.Inventory.Fleet directly.
    TFleetOptions& fleet = o.Inventory.Fleet;
    return {
        {"inventory", V::Required, "FILE", "read out every unit of FILE",
         [&o](const std::string& v) { o.Inventory.Inventory = v; }},
        {"parallel", V::Required, "N", "at most N sessions at once (1 to 64; default: all, up to 64)",
         [&fleet](const std::string& v) { fleet.Parallel = int(WholeNumberValue(v, 1, TFleetOptions::kMaxParallel)); }},
        {"retries", V::Required, "R",
         "further tries of a busy port, a server that refused,\ndropped the connection or cannot be reached, a unit "
         "that\n"
         "did not answer (0 to 10, default 2); \"Upload Error!\" is\ntried once more",
         [&fleet](const std::string& v) { fleet.Retries = int(WholeNumberValue(v, 0, 10)); }},
        {"time-limit", V::Required, "SECONDS", "the longest one try may take (default 60)",
         [&fleet](const std::string& v) {
             // The test is written as a negation so that a NaN also fails. For example, "2.5"
             // passes and becomes 2500 ms through llround, and "0" is refused.
             const std::optional<double> s = PlainDecimal(v);
             if (!s || !(*s > 0 && *s <= 3600))
                 throw EUsage("takes seconds above 0 and up to 3600, not \"" + v + "\"");
             fleet.TimeLimit = std::chrono::milliseconds(std::llround(*s * 1000));
         }},
        {"output-dir", V::Required, "DIR",
         "NAME.csv per unit read out, summary.csv of all\n(the folder is made when only it is missing);\n"
         "--pdf: NAME.pdf beside each NAME.csv",
         [&o](const std::string& v) { o.Inventory.OutputDir = v; }},
    };
}

// Which options each mode takes; the first option of each is the one that
// asks for the mode, in the order in which they are looked for.
struct TModeOptions {
    // The mode that the first name in Takes asks for.
    TReadoutOptions::TMode Mode;
    // The option names the mode accepts; the first one asks for the mode.
    std::vector<std::string> Takes;
};

const std::vector<TModeOptions>& Modes()
{
    using M = TReadoutOptions::TMode;
    // The order decides between conflicting requests, because the first mode whose asking option
    // is given wins. For example, --list-ports with --watch chooses ListPorts, and --watch is then
    // refused. --inventory with --format chooses Inventory, which takes --format. ReadOut comes
    // last as the default.
    static const std::vector<TModeOptions> modes = {
        {M::ListPorts, {"list-ports", "quiet", "no-history"}},
        {M::Watch, {"watch", "port", "quiet", "no-history"}},
        {M::Inventory,
         {"inventory", "parallel", "retries", "time-limit", "output-dir", "pdf", "textfile", "format", "quiet",
          "no-history", "database"}},
        {M::FromFile, {"from", "output", "pdf", "location", "description", "unit", "quiet", "no-history", "database"}},
        {M::UnitOutcome, {"format", "textfile", "port", "location", "description", "quiet", "no-history", "database"}},
        {M::ReadOut, {"port", "output", "pdf", "location", "description", "unit", "quiet", "no-history", "database"}},
    };
    return modes;
}

bool Takes(const TModeOptions& mode, const std::string& name)
{
    return std::find(mode.Takes.begin(), mode.Takes.end(), name) != mode.Takes.end();
}

// The mode the options ask for, refusing options that do not go with it.
const TModeOptions& ChooseMode(const TOptionsRead& read)
{
    // With no asking option given, the mode is the plain read-out.
    const TModeOptions* chosen = &Modes().back();
    for (const TModeOptions& mode : Modes()) {
        // UnitOutcome is asked for by --textfile as well as by its first option, --format.
        const bool asked =
            read.Has(mode.Takes.front()) || (mode.Mode == TReadoutOptions::TMode::UnitOutcome && read.Has("textfile"));
        if (asked) {
            chosen = &mode;
            break;
        }
    }
    // The first given option the mode does not take stops parsing. In ReadOut, every option not
    // taken would have chosen another mode, except --parallel, --retries, --time-limit and
    // --output-dir, which is why that message names --inventory.
    for (const std::string& name : read.Given) {
        if (Takes(*chosen, name))
            continue;
        if (chosen->Mode == TReadoutOptions::TMode::ReadOut)
            throw EUsage("--" + name + " needs --inventory");
        // Example: --port P --format json --output f.csv fails with "--output cannot be used with
        // --format or --textfile".
        const bool outcome = chosen->Mode == TReadoutOptions::TMode::UnitOutcome;
        throw EUsage("--" + name + " cannot be used with " +
                     (outcome ? std::string("--format or --textfile") : "--" + chosen->Takes.front()));
    }
    return *chosen;
}

// Hands the common options to the inventory run and checks that it keeps
// something.
void CheckInventory(TReadoutOptions& o, const TOptionsRead& read)
{
    TInventoryRunOptions& run = o.Inventory;
    // Here --pdf only switches PDFs on, so the run takes it from presence; a value left in o.Pdf
    // means a file was named.
    run.Pdf = read.Has("pdf");
    if (!o.Pdf.empty())
        throw EUsage("--pdf with --inventory takes no file: NAME.pdf goes beside each NAME.csv");
    run.TextfileDir = o.TextfileDir;
    run.Json = o.Json;
    run.Quiet = o.Quiet;
    run.NoHistory = o.NoHistory;
    if (run.Pdf && run.OutputDir.empty())
        throw EUsage("--pdf with --inventory needs --output-dir");
    // At least one of the three outputs must be given, otherwise a run would keep nothing.
    if (run.OutputDir.empty() && run.TextfileDir.empty() && !run.Json)
        throw EUsage("--inventory needs --output-dir, --textfile or --format json: nothing would be kept");
    // Trailing slashes are stripped but a lone "/" is kept: "out//" becomes "out", and "/" stays
    // "/".
    for (std::string* dir : {&run.OutputDir, &run.TextfileDir})
        while (dir->size() > 1 && dir->back() == '/')
            dir->pop_back();
}

TOptionTable ReadoutTable(TReadoutOptions& o)
{
    // The single read-out's options come first, then the inventory's, in one table so that
    // ReadOptions knows every name.
    TOptionTable table = UnitOptions(o);
    for (TOption& option : InventoryOptions(o))
        table.push_back(std::move(option));
    return table;
}

}  // namespace

TReadoutOptions ParseReadoutArguments(const std::vector<std::string>& args)
{
    TReadoutOptions o;
    // Set before parsing, so that --retries overrides this default.
    o.Inventory.Fleet.Retries = 2;
    const TOptionsRead read = ReadOptions(ReadoutTable(o), args);
    // Help and version return before any mode check, so other options given with them are not
    // checked here.
    if (read.Mode != TOptionsRead::TMode::Run) {
        o.Mode =
            read.Mode == TOptionsRead::TMode::Help ? TReadoutOptions::TMode::Help : TReadoutOptions::TMode::Version;
        return o;
    }
    o.Mode = ChooseMode(read).Mode;
    using M = TReadoutOptions::TMode;
    if (o.Mode == M::Inventory)
        CheckInventory(o, read);
    else if (read.Has("pdf") && o.Pdf.empty())
        throw EUsage("--pdf needs a value");
    // --textfile alone also chooses this mode, so the port check covers both --format and
    // --textfile.
    if (o.Mode == M::UnitOutcome && o.Port.empty())
        throw EUsage("--format and --textfile need --port");
    // The two names are compared as given.
    if (!o.Output.empty() && o.Output == o.Pdf)
        throw EUsage("--output and --pdf name the same file");
    return o;
}

const char* UsageText()
{
    // One usage line per mode, in the same groups as Modes(), plus help and version.
    return "usage: quadrelix-readout [--port PORT] [--output FILE.csv] [--pdf FILE.pdf]\n"
           "                         [--location TEXT] [--description TEXT] [--unit NAME]\n"
           "                         [--quiet] [--no-history]\n"
           "       quadrelix-readout --from FILE.csv [--output FILE.csv] [--pdf FILE.pdf]\n"
           "                         [--location TEXT] [--description TEXT] [--unit NAME] [--no-history]\n"
           "       quadrelix-readout [--port PORT] --watch SECONDS\n"
           "       quadrelix-readout --list-ports\n"
           "       quadrelix-readout --port PORT [--format json] [--textfile DIR]\n"
           "                         [--location TEXT] [--description TEXT] [--quiet] [--no-history]\n"
           "       quadrelix-readout --inventory FILE [--parallel N] [--retries R] [--time-limit SECONDS]\n"
           "                         [--output-dir DIR [--pdf]] [--textfile DIR] [--format json]\n"
           "                         [--quiet] [--no-history]\n"
           "       quadrelix-readout -h | --help | --version\n";
}

std::string HelpText()
{
    // The tables need an options object to bind their handlers to; building help never runs the
    // handlers.
    TReadoutOptions unused;
    std::string text = UsageText();
    text += R"(
Reads out a pneumatic rotary turning unit as Quadrelix's Data > Upload does,
and writes the same data file (File > Save File) and the same three-page
report (File > Print, as a PDF), without a display.

)";
    // The single read-out's options, between the program's description and the inventory section.
    text += OptionHelp(UnitOptions(unused));
    text += R"(
Many units from an inventory (one "name;port;location;description" a line),
with --pdf, --textfile, --format json, --quiet and --no-history as above:
)";
    text += OptionHelp(InventoryOptions(unused), false);
    text += R"(
An option is given as --name VALUE or --name=VALUE, and at most once.
A read-out that fails writes no file at all; a file that cannot be
written leaves the one it would replace untouched.

Exit codes:
  0  success (also --watch ended by its time or by Ctrl-C/SIGINT/SIGTERM)
  1  any other failure (an unexpected error, the PDF could not be printed)
  2  bad arguments, or a bad inventory
  3  "Your PC seems to have no available/free serial COM-Port!"
  4  "Cannot open COM-Port!"
  5  "Communication failed!" (the unit did not answer the connection check)
  6  "Upload Error!" (a command refused, a reply cut or missing)
  7  "Cannot write this file!"
  8  "Cannot open this file!"
  9  "Error while reading this file!"
 10  an inventory run in which some unit failed
130  stopped by Ctrl-C/SIGINT/SIGTERM (a second one ends it at once)
)";
    // The exit codes listed above the return are text only; nothing in this function checks them
    // against the codes the program returns.
    return text;
}
