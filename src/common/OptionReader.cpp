/*
 * Reads command-line arguments and "key = value" configuration text against one table of TOption
 * entries, handing each value to its entry's Take in the order it appears. ReadOptions answers
 * help and version first, then walks the arguments through ReadOne, which splits "--name=value",
 * fetches a separate value where the entry asks for one, and records each name so a single-valued
 * option cannot repeat. ReadOptionFile applies the same table line by line, while a thread-local
 * folder pointer lets OptionPath resolve relative paths against the file's folder.
 * ReadOptionsOverFile chains these in a fixed order: the command line for --config and
 * command-line-only options, then the file, then the command line again, so its values are taken
 * last.
 */
#include "common/OptionReader.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <cmath>
#include <filesystem>
#include <optional>

namespace {

// Linear search; if two entries share a name, the first one wins.
const TOption* Find(const TOptionTable& table, const std::string& name)
{
    for (const TOption& option : table)
        if (option.Name == name)
            return &option;
    return nullptr;
}

// An argument in the place of a value that is itself an option: the value
// is missing. A value that begins with "--" is given as --name=value.
bool LooksLikeOption(const std::string& arg) { return arg.size() > 2 && arg.rfind("--", 0) == 0; }

// Hands the value to the option, with where it stands in front of a refusal.
void Take(const TOption& option, const std::string& value, const std::string& where)
{
    // An entry with an empty Take still goes through every check; ReadOptionsOverFile clears Take
    // to check a command line without taking its values.
    if (!option.Take)
        return;
    try {
        option.Take(value);
    } catch (const EUsage& e) {
        throw EUsage(where + ": " + e.what());
    }
}

// Refuses a single-valued option given before; notes it.
void Note(const TOption& option, const std::string& shownName, std::vector<std::string>& given)
{
    if (!option.Repeatable && std::find(given.begin(), given.end(), option.Name) != given.end())
        throw EUsage(shownName + " is given twice");
    given.push_back(option.Name);
}

bool ValueMayBeEmpty(const TOption& option) { return option.EmptyAllowed || option.Value == TOption::TValue::Optional; }

// Reads the option at args[i] (which begins with "--" or is a single "-x");
// its value may be the next argument, and then i moves on to it.
void ReadOne(const TOptionTable& table, const std::vector<std::string>& args, std::size_t& i, TOptionsRead& read)
{
    const std::string& arg = args[i];
    // A single "-x" is no option of any table (-h was answered before).
    if (arg.rfind("--", 0) != 0)
        throw EUsage("unknown option " + arg);
    std::string name = arg.substr(2);
    std::optional<std::string> value;
    // Only the first "=" splits, so "--name=a=b" gives the value "a=b".
    if (const std::size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
    }
    const std::string shown = "--" + name;
    const TOption* option = Find(table, name);
    if (!option)
        throw EUsage("unknown option " + shown);
    // Noted before the value is checked, so a repeated option is refused as given twice even when
    // its value is also wrong.
    Note(*option, shown, read.Given);
    switch (option->Value) {
    case TOption::TValue::None:
        if (value)
            throw EUsage(shown + " takes no value");
        break;
    case TOption::TValue::Required:
        if (!value) {
            if (i + 1 >= args.size() || LooksLikeOption(args[i + 1]))
                throw EUsage(shown + " needs a value");
            value = args[++i];
        }
        break;
    case TOption::TValue::Optional:
        // The next argument is taken whenever it does not start with "--", so in a table with
        // operands this would swallow an operand.
        if (!value && i + 1 < args.size() && !LooksLikeOption(args[i + 1]))
            value = args[++i];
        break;
    }
    // Every Required case reaches here with a value; an empty one, from "--name=" or an empty next
    // argument, passes only with EmptyAllowed. None, and Optional without a value, hand Take an
    // empty string.
    if (option->Value == TOption::TValue::Required && value->empty() && !ValueMayBeEmpty(*option))
        throw EUsage(shown + " needs a value");
    Take(*option, value.value_or(std::string()), shown);
}

// The folder of the file whose values are being taken; empty on the command
// line. Set only while ReadOptionFile runs on this thread.
thread_local const std::string* tFileFolder = nullptr;

// Restores the pointer it found rather than null, so a file read inside another file's Take gives
// the outer folder back afterwards, also when Take throws.
class TFileFolderScope {
public:
    explicit TFileFolderScope(const std::string& folder) : before_(tFileFolder) { tFileFolder = &folder; }
    ~TFileFolderScope() { tFileFolder = before_; }
    TFileFolderScope(const TFileFolderScope&) = delete;
    TFileFolderScope& operator=(const TFileFolderScope&) = delete;

private:
    const std::string* before_;
};

}  // namespace

std::string OptionPath(const std::string& value)
{
    // Example: source "conf/gw.conf" and value "keys/a.pem" give "conf/keys/a.pem"; a source
    // without a folder has an empty parent, so the value comes back unchanged.
    if (value.empty() || value[0] == '/' || tFileFolder == nullptr || tFileFolder->empty())
        return value;
    return *tFileFolder + "/" + value;
}

bool TOptionsRead::Has(const std::string& name) const
{
    return std::find(Given.begin(), Given.end(), name) != Given.end();
}

TOptionsRead ReadOptions(const TOptionTable& table, const std::vector<std::string>& args, bool operands)
{
    TOptionsRead read;
    for (const std::string& arg : args) {
        // Scanned before any option is read, so "--port -h" asks for help, no Take runs, and help
        // wins over --version.
        if (arg == "-h" || arg == "--help") {
            read.Mode = TOptionsRead::TMode::Help;
            return read;
        }
    }
    if (std::find(args.begin(), args.end(), "--version") != args.end()) {
        read.Mode = TOptionsRead::TMode::Version;
        return read;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is an operand; "--" alone goes to ReadOne and is refused unless the table has
        // an entry with an empty name.
        if (arg.size() > 1 && arg[0] == '-')
            ReadOne(table, args, i, read);
        else if (operands)
            read.Operands.push_back(arg);
        else
            throw EUsage("unexpected argument \"" + arg + "\"");
    }
    return read;
}

std::vector<std::string> ReadOptionFile(const TOptionTable& table, const std::string& text, const std::string& source)
{
    std::vector<std::string> given;
    std::vector<int> lines;  // where each key of given stands
    const std::string folder = std::filesystem::path(source).parent_path().string();
    const TFileFolderScope scope(folder);
    std::size_t start = 0;
    // number counts every line, blank and comment lines too, so messages point at the line in the
    // file; a last line without "\n" is read like the others.
    for (int number = 1; start < text.size(); ++number) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        // A value may hold "#" (a password file's path, say), so comments
        // are whole lines only.
        if (line.empty() || line[0] == '#')
            continue;
        const std::string where = source + ":" + std::to_string(number);
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            throw EUsage(where + ": expected 'key = value', found '" + line + "'");
        const std::string key = Trim(line.substr(0, eq));
        const TOption* option = Find(table, key);
        // A flag has no key: a file can only set options that take a value.
        if (!option || option->Value == TOption::TValue::None)
            throw EUsage(where + ": unknown key '" + key + "'");
        // lines runs parallel to given, so the message names the line where the key first stood.
        const auto before = std::find(given.begin(), given.end(), key);
        if (before != given.end() && !option->Repeatable)
            throw EUsage(where + ": " + key + " is given twice (line " +
                         std::to_string(lines[std::size_t(before - given.begin())]) + ")");
        given.push_back(key);
        lines.push_back(number);
        const std::string value = Trim(line.substr(eq + 1));
        if (value.empty() && !ValueMayBeEmpty(*option))
            throw EUsage(where + ": " + key + " needs a value");
        Take(*option, value, where);
    }
    // This file's own list; it does not count toward a command line's Given.
    return given;
}

std::string OptionHelp(const TOptionTable& table, bool helpAndVersion, std::size_t column)
{
    std::string text;
    // A head too wide to leave one blank before column gets a line of its own; every help line is
    // padded to column. Example: column 22, head "  --port COM1" (13 characters) gets 9 blanks
    // before the help.
    auto add = [&](std::string head, const std::string& help) {
        std::size_t from = 0;
        if (head.size() + 1 > column) {
            text += head + "\n";
            head.clear();
        }
        do {
            const std::size_t to = std::min(help.find('\n', from), help.size());
            head.resize(column, ' ');
            text += head + help.substr(from, to - from) + "\n";
            head.clear();
            from = to + 1;
        } while (from < help.size());
    };
    for (const TOption& option : table) {
        std::string head = "  --" + option.Name;
        if (option.Value == TOption::TValue::Required)
            head += " " + option.Shown;
        else if (option.Value == TOption::TValue::Optional && !option.Shown.empty())
            head += " [" + option.Shown + "]";
        add(head, option.Help);
    }
    if (helpAndVersion) {
        add("  -h, --help", "this text");
        add("  --version", "the version");
    }
    return text;
}

long long WholeNumberValue(const std::string& value, long long low, long long high)
{
    long long n = 0;
    const char* end = value.data() + value.size();
    // Digits only, so a sign or blank is refused before from_chars sees it.
    const bool digits =
        !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::from_chars(value.data(), end, n).ptr != end || n < low || n > high)
        throw EUsage("takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not \"" +
                     value + "\"");
    return n;
}

std::optional<double> PlainDecimal(const std::string& value)
{
    bool digits = false, point = false;
    // At least one digit and at most one point: "5.", ".5" and "12" pass; "." and "1.2.3" do not.
    for (char c : value) {
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    double n = 0;
    const char* end = value.data() + value.size();
    const auto [p, ec] = std::from_chars(value.data(), end, n, std::chars_format::fixed);
    if (!digits || ec != std::errc{} || p != end || !std::isfinite(n))
        return std::nullopt;
    return n;
}

namespace {

std::string ConfigText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    if (in)
        text << in.rdbuf();
    // A missing or unreadable file is refused as a usage error, like a bad option.
    if (!in || in.bad())
        throw EUsage("cannot read the configuration file '" + path + "'");
    return text.str();
}

}  // namespace

TConfiguredRead ReadOptionsOverFile(const std::function<TOptionTable()>& table, const std::vector<std::string>& args,
                                    const std::string& defaultFile, const std::string& configHelp,
                                    const TOptionTable& commandLineOnly)
{
    TConfiguredRead result;
    // Each pass builds its table afresh: the program's options, the command-line-only ones, then
    // --config; with a null file the second pass checks --config again without storing it.
    const auto withConfig = [&](std::string* file) {
        TOptionTable t = table();
        t.insert(t.end(), commandLineOnly.begin(), commandLineOnly.end());
        t.push_back({"config", TOption::TValue::Required, "FILE", configHelp, [file](const std::string& v) {
                         if (file)
                             *file = v;
                     }});
        return t;
    };
    // The file lies under the options, so --config is read first: a pass
    // that takes nothing else.
    TOptionTable first = withConfig(&result.ConfigFile);
    // Every Take but those of --config and the command-line-only options is cleared, so the whole
    // line is checked before the file is read, yet nothing else is taken.
    for (TOption& option : first)
        if (option.Name != "config" && std::none_of(commandLineOnly.begin(), commandLineOnly.end(),
                                                    [&](const TOption& o) { return o.Name == option.Name; }))
            option.Take = {};
    result.Read = ReadOptions(first, args);
    if (result.Read.Mode != TOptionsRead::TMode::Run)
        return result;
    // The default file is used only when it opens; a named --config file that cannot be read
    // throws in ConfigText instead.
    if (!result.Read.Has("config") && !defaultFile.empty() && std::ifstream(defaultFile))
        result.ConfigFile = defaultFile;
    // Read through table() alone, so config and command-line-only names are unknown keys in the
    // file.
    if (!result.ConfigFile.empty())
        ReadOptionFile(table(), ConfigText(result.ConfigFile), result.ConfigFile);
    TOptionTable second = withConfig(nullptr);
    // Command-line-only options were taken in the first pass and are cleared so they are not taken
    // twice; every other option is now taken after the file's key.
    for (TOption& option : second)
        if (std::any_of(commandLineOnly.begin(), commandLineOnly.end(),
                        [&](const TOption& o) { return o.Name == option.Name; }))
            option.Take = {};
    // The answer is dropped; Mode, Given and Operands come from the first pass over the same
    // arguments.
    ReadOptions(second, args);
    return result;
}

std::string Trim(const std::string& s)
{
    // "\n" is not trimmed: ReadOptionFile has split the text at it already.
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}
