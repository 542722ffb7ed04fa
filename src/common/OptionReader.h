#pragma once
// The one reader of every program's options: each program hands it one table
// of its options, and the reader takes "--name value" and "--name=value",
// -h/--help and --version, refuses an unknown option by its name, a value
// that is missing and a single-valued option given twice. A configuration
// file of "key = value" lines goes through the same table, so a key of the
// file and an option of the command line are one and the same. No Qt here.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A command line or a configuration file that cannot be taken; the text says
// what is wrong. Every program ends on it with exit status 2.
class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kExitUsage = 2;

// One option of a program's table.
struct TOption {
    enum class TValue {
        None,      // a flag: "--quiet"
        Required,  // "--port COM1" or "--port=COM1"
        Optional,  // the next argument when it is no option; only for tables without operands
    };

    std::string Name;  // without the leading "--"
    TValue Value = TValue::None;
    std::string Shown;  // the value's name in the help: "FILE"
    std::string Help;   // its lines in the help, "\n" between lines
    // Takes the value (empty for a flag, or an optional value not given).
    // Throws EUsage with the reason alone; the reader puts where it stands
    // in front ("--watch: ", "gw.conf:3: ").
    std::function<void(const std::string& value)> Take;
    bool Repeatable = false;    // given twice: both taken, in order
    bool EmptyAllowed = false;  // "--location=" is a value; elsewhere "needs a value"
};

using TOptionTable = std::vector<TOption>;

// What a command line asks for besides the options' values.
struct TOptionsRead {
    enum class TMode { Run, Help, Version };
    TMode Mode = TMode::Run;
    std::vector<std::string> Given;     // the options' names as given, without "--", in order
    std::vector<std::string> Operands;  // the arguments that are no option, in order

    bool Has(const std::string& name) const;
};

// Reads the arguments (without the program's name) through the table: each
// value is handed to its option's Take in the order given. -h, --help and
// --version anywhere win over everything else and take nothing. Without
// operands, an argument that is no option is refused. Throws EUsage.
TOptionsRead ReadOptions(const TOptionTable& table, const std::vector<std::string>& args, bool operands = false);

// Reads "key = value" lines through the same table: blank lines and lines
// whose first character other than a blank is "#" are skipped; blanks around
// key and value are dropped. A key twice in one file is refused, as on the
// command line. Answers the keys given, in order. source names the file in
// messages ("gw.conf:3: ...") and is the file's path, whose folder OptionPath
// takes relative paths from. Throws EUsage.
std::vector<std::string> ReadOptionFile(const TOptionTable& table, const std::string& text, const std::string& source);

// A command line over a configuration file, for the services: --config FILE
// (else `defaultFile` when it exists; empty: none) is read through the same
// table first, then the command line, so an option stands over the file's
// key. `table` makes the program's table afresh for each pass; the --config
// option is added here with `configHelp`, and `commandLineOnly` are options no
// file may set. Answers what the command line asked for and the file read
// (empty: none). Throws EUsage.
struct TConfiguredRead {
    TOptionsRead Read;
    std::string ConfigFile;
};
TConfiguredRead ReadOptionsOverFile(const std::function<TOptionTable()>& table, const std::vector<std::string>& args,
                                    const std::string& defaultFile, const std::string& configHelp,
                                    const TOptionTable& commandLineOnly = {});

// A path as an option's value names it: a relative path in a configuration
// file is relative to that file's folder (a service's working folder is
// "/", and the file is where the engineer looks); on the command line it is
// relative to the current folder, as for any program. For use inside a
// Take; outside ReadOptionFile the value comes back as given.
std::string OptionPath(const std::string& value);

// The text without the blanks, tabs and carriage returns around it, as a
// setting's key or value is read.
std::string Trim(const std::string& s);

// The options' lines of a help text: "  --name VALUE" and the help beside
// it at column, further lines beneath; -h, --help and --version at the end
// unless left out.
std::string OptionHelp(const TOptionTable& table, bool helpAndVersion = true, std::size_t column = 22);

// Value checks shared by the tables.
// A whole number from low to high in decimal digits alone; throws EUsage
// ("takes a whole number from 1 to 64, not \"65\"").
long long WholeNumberValue(const std::string& value, long long low, long long high);
// A decimal number in digits with at most one point: no sign, exponent,
// hexadecimal, infinity or not-a-number, whatever the locale. nullopt when
// the text is none.
std::optional<double> PlainDecimal(const std::string& value);
