#include "readout/Options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "serial/PortMap.h"
#include "serial/NetworkLine.h"
#include "unit/ProjectInfo.h"

namespace {

// COMn in any case, an absolute device path, or a network port as the
// port-links directory takes it.
std::string PortArgument(const std::string& value)
{
    if (value.starts_with('/'))
        return value;
    if (IsNetworkTarget(value)) {
        TNetworkTarget target;
        if (!ParseNetworkTarget(value, target))
            throw EUsage("--port: \"" + value + "\" is no network port; use rfc2217://HOST:PORT or tcp://HOST:PORT");
        return value;
    }
    const bool prefixed = value.size() >= 4 && (value[0] == 'C' || value[0] == 'c') &&
                          (value[1] == 'O' || value[1] == 'o') && (value[2] == 'M' || value[2] == 'm');
    int n = 0;
    if (prefixed && value[3] != '0') {
        const char* end = value.data() + value.size();
        const auto [p, ec] = std::from_chars(value.data() + 3, end, n);
        if (ec != std::errc{} || p != end)
            n = 0;
    }
    if (n < 1 || n > 16)
        throw EUsage("--port: \"" + value +
                     "\" is no port name; use COM1 to COM16, a device path such as /dev/ttyUSB0, or "
                     "rfc2217://HOST:PORT or tcp://HOST:PORT");
    return ComPortName(n);
}

// Seconds as a plain decimal number: digits, at most one point; no sign,
// exponent, hexadecimal, infinity or not-a-number.
double SecondsArgument(const std::string& value)
{
    bool digits = false, point = false, plain = !value.empty();
    for (char c : value) {
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            plain = false;
    }
    double seconds = -1;
    if (plain && digits) {
        const auto [p, ec] =
            std::from_chars(value.data(), value.data() + value.size(), seconds, std::chars_format::fixed);
        if (ec != std::errc{} || p != value.data() + value.size())
            seconds = -1;
    }
    if (!(seconds >= 0) || !std::isfinite(seconds))
        throw EUsage("--watch: \"" + value + "\" is no time; give the seconds as a number, 0 or more");
    return seconds;
}

// What the parse has collected so far.
struct TParse {
    TReadoutOptions Options;
    bool Watch = false, List = false, Quiet = false, NoHistory = false;
    std::vector<std::string> Given;  // every option named, for the checks at the end
};

// "--name=value" split at the first "="; anything else is a name alone.
std::pair<std::string, std::optional<std::string>> SplitArgument(const std::string& arg)
{
    std::string name = arg;
    std::optional<std::string> value;
    if (name.rfind("--", 0) == 0) {
        const std::size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
    }
    return {name, value};
}

bool TakesValue(const std::string& name)
{
    return name == "--port" || name == "--output" || name == "--pdf" || name == "--from" || name == "--location" ||
           name == "--description" || name == "--watch";
}

bool IsFlag(const std::string& name) { return name == "--quiet" || name == "--list-ports" || name == "--no-history"; }

// Refuses what is no option and an option named twice; notes the name.
void AcceptName(const std::string& name, std::vector<std::string>& given)
{
    if (!TakesValue(name) && !IsFlag(name)) {
        if (name.rfind("-", 0) == 0 && name.size() > 1)
            throw EUsage("unknown option " + name);
        throw EUsage("unexpected argument \"" + name + "\"");
    }
    for (const std::string& g : given)
        if (g == name)
            throw EUsage(name + " is given twice");
    given.push_back(name);
}

void ApplyFlag(const std::string& name, const std::optional<std::string>& value, TParse& parse)
{
    if (value)
        throw EUsage(name + " takes no value");
    if (name == "--quiet")
        parse.Quiet = true;
    else if (name == "--no-history")
        parse.NoHistory = true;
    else
        parse.List = true;
}

// The value of the option at args[i], inline or the next argument (then i moves on to it).
std::string TakeValue(const std::string& name, std::optional<std::string> value, const std::vector<std::string>& args,
                      std::size_t& i)
{
    if (!value) {
        // An option in the place of the value means the value is missing;
        // a value that begins with "--" is given as --name=value.
        if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0)
            throw EUsage(name + " needs a value");
        value = args[++i];
    }
    if (value->empty() && name != "--location" && name != "--description")
        throw EUsage(name + " needs a value");
    return *value;
}

void ApplyValue(const std::string& name, const std::string& value, TParse& parse)
{
    TReadoutOptions& o = parse.Options;
    if (name == "--port") {
        o.Port = PortArgument(value);
    } else if (name == "--output") {
        o.Output = value;
    } else if (name == "--pdf") {
        o.Pdf = value;
    } else if (name == "--from") {
        o.From = value;
    } else if (name == "--watch") {
        o.WatchSeconds = SecondsArgument(value);
        parse.Watch = true;
    } else if (name == "--location") {
        if (value.find_first_of("\r\n") != std::string::npos)
            throw EUsage("--location: the location is one line");
        o.Location = CutToEditLimit(value, kLocationLimit);
    } else {
        o.Description = CrLfBreaks(CutToEditLimit(value, kDescriptionLimit));
    }
}

// The mode the options ask for, refusing options that do not go with it.
void ChooseMode(TParse& parse)
{
    auto forbid = [&](const char* mode, std::initializer_list<const char*> names) {
        for (const char* n : names)
            for (const std::string& g : parse.Given)
                if (g == n)
                    throw EUsage(std::string(n) + " cannot be used with " + mode);
    };
    TReadoutOptions& o = parse.Options;
    if (parse.List) {
        forbid("--list-ports", {"--port", "--output", "--pdf", "--from", "--location", "--description", "--watch"});
        o.Mode = TReadoutOptions::TMode::ListPorts;
    } else if (parse.Watch) {
        forbid("--watch", {"--output", "--pdf", "--from", "--location", "--description"});
        o.Mode = TReadoutOptions::TMode::Watch;
    } else if (!o.From.empty()) {
        forbid("--from", {"--port"});
        o.Mode = TReadoutOptions::TMode::FromFile;
    }
    if (!o.Output.empty() && o.Output == o.Pdf)
        throw EUsage("--output and --pdf name the same file");
}

}  // namespace

TReadoutOptions ParseReadoutArguments(const std::vector<std::string>& args)
{
    TParse parse;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto [name, value] = SplitArgument(args[i]);
        if (name == "--help" || name == "--version") {
            parse.Options.Mode = name == "--help" ? TReadoutOptions::TMode::Help : TReadoutOptions::TMode::Version;
            return parse.Options;
        }
        AcceptName(name, parse.Given);
        if (IsFlag(name))
            ApplyFlag(name, value, parse);
        else
            ApplyValue(name, TakeValue(name, value, args, i), parse);
    }
    parse.Options.Quiet = parse.Quiet;
    parse.Options.NoHistory = parse.NoHistory;
    ChooseMode(parse);
    return parse.Options;
}

const char* UsageText()
{
    return "usage: quadrelix-readout [--port PORT] [--output FILE.csv] [--pdf FILE.pdf]\n"
           "                         [--location TEXT] [--description TEXT] [--quiet] [--no-history]\n"
           "       quadrelix-readout --from FILE.csv [--output FILE.csv] [--pdf FILE.pdf]\n"
           "                         [--location TEXT] [--description TEXT] [--no-history]\n"
           "       quadrelix-readout [--port PORT] --watch SECONDS\n"
           "       quadrelix-readout --list-ports\n"
           "       quadrelix-readout --help | --version\n";
}

std::string HelpText()
{
    std::string text = UsageText();
    text += R"(
Reads out a pneumatic rotary turning unit as Quadrelix's Data > Upload does,
and writes the same data file (File > Save File) and the same three-page
report (File > Print, as a PDF), without a display.

  --port PORT         use this port instead of searching COM1 to COM16
                      for the unit: COM1 to COM16, a device path such as
                      /dev/ttyUSB0, or a network port rfc2217://HOST:PORT
                      or tcp://HOST:PORT
  --output FILE.csv   write the data file here
  --pdf FILE.pdf      print the report into this PDF file
                      (without --output and --pdf, the data file goes to
                      standard output)
  --location TEXT     the Project Information's location (cut to 70
                      characters, as typing stops; default "-.-")
  --description TEXT  its description (cut to 300 characters, a line
                      break counting as two; default "-.-")
  --from FILE.csv     no unit: load this saved data file instead, as
                      File > Load File does
  --watch SECONDS     the live angle: one line "time;angle" per
                      measurement (ISO 8601 time, "." as decimal point)
                      until the time is up or Ctrl-C
  --list-ports        the ports COM1 to COM16 that exist, their devices,
                      and whether the unit answers there
  --quiet             no progress line on a terminal
  --no-history        keep this read-out out of the history of read-outs
                      (by default each read-out, and each file read with
                      --from that is new to it, is kept; see
                      quadrelix-history(1))
  --help              this text
  --version           the version

A read-out that fails writes no file at all; a file that cannot be
written leaves the one it would replace untouched.

Exit codes:
  0  success (also --watch ended by its time or by Ctrl-C/SIGINT/SIGTERM)
  1  any other failure (an unexpected error, the PDF could not be printed)
  2  bad arguments
  3  "Your PC seems to have no available/free serial COM-Port!"
  4  "Cannot open COM-Port!"
  5  "Communication failed!" (the unit did not answer the connection check)
  6  "Upload Error!" (a command refused, a reply cut or missing)
  7  "Cannot write this file!"
  8  "Cannot open this file!"
  9  "Error while reading this file!"
  130  stopped by Ctrl-C/SIGINT/SIGTERM (a second one ends it at once)
)";
    return text;
}
