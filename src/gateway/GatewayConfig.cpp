/*
 * Turns a configuration file and the command line into a TGatewayCommand. GatewayOptions builds
 * one option table whose handlers write straight into a TGatewayConfig. The same table serves file
 * reading in ApplyConfigText, the command line in ParseGatewayArguments and the key list in
 * GatewayHelpText. Each value is checked as it arrives, and Bad throws EGatewayConfig naming the
 * key, the value and the reason. Rules that involve several keys are checked only after everything
 * is read, in ParseGatewayArguments. ParseInterval and ParseBroker are also used on their own: the
 * notify timeout settings parse through ParseInterval.
 */
#include "gateway/GatewayConfig.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/OptionReader.h"
#include "history/Forwarder.h"

namespace {

// Never returns, so callers can use it in a switch default or an if with no fallthrough value. The
// message reads "bad value 'VALUE' for KEY: WHY".
[[noreturn]] void Bad(const std::string& key, const std::string& value, const std::string& why)
{
    throw EGatewayConfig("bad value '" + value + "' for " + key + ": " + why);
}

// Accepts digits only. Signs and the empty text fail, trailing characters fail because ptr must
// reach the end, and a number too large for long long fails through ec. Leading zeros pass, so
// "007" gives 7.
bool ParseWhole(const std::string& text, long long& out)
{
    if (text.empty() || text[0] == '+' || text[0] == '-')
        return false;
    const auto end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

// A topic level or prefix is published to, so it may hold no wildcard, and
// the empty level would make topics that no consumer expects.
void CheckTopicPart(const std::string& key, const std::string& value, bool slashAllowed)
{
    // An empty value fails before the loop, which also keeps front() and back() below valid.
    if (value.empty())
        Bad(key, value, "must not be empty");
    for (char c : value) {
        if (c == '+' || c == '#')
            Bad(key, value, "MQTT wildcards + and # are not allowed in a topic");
        if (c == '\0' || static_cast<unsigned char>(c) < 0x20)
            Bad(key, value, "control characters are not allowed");
        if (c == '/' && !slashAllowed)
            Bad(key, value, "'/' is not allowed here");
    }
    // Even where '/' is allowed, "a/b" passes while "/a", "a/" and "a//b" fail.
    if (value.front() == '/' || value.back() == '/' || value.find("//") != std::string::npos)
        Bad(key, value, "topic levels must not be empty");
}

// Comma-separated names, trimmed, with repeats dropped and the first order kept: "a, b,a" gives
// {a, b}. An empty name between or before commas fails, as in "a,,b" or ",a". A single trailing
// comma yields no extra part, because getline stops at the end.
std::vector<std::string> SplitNames(const std::string& key, const std::string& value)
{
    std::vector<std::string> names;
    std::stringstream in(value);
    std::string part;
    while (std::getline(in, part, ',')) {
        part = Trim(part);
        if (part.empty())
            Bad(key, value, "an empty unit name");
        if (std::find(names.begin(), names.end(), part) == names.end())
            names.push_back(part);
    }
    return names;
}

}  // namespace

// None, and any value outside the switch, gets the generic "receiver". It is used as the key in
// AddReceiver's messages.
const char* KindName(TNotifyReceiver::TKind kind)
{
    switch (kind) {
    case TNotifyReceiver::TKind::Webhook: return "webhook";
    case TNotifyReceiver::TKind::Mail: return "mail";
    case TNotifyReceiver::TKind::Command: return "command";
    case TNotifyReceiver::TKind::None: break;
    }
    return "receiver";
}

// " 90m " trims to "90m": n is 90, the factor is 60, and 90 is at most 31622400/60, so the result
// is 5400 s. The unit letter is case-sensitive, and the number may carry no sign.
std::chrono::seconds ParseInterval(const std::string& text)
{
    const std::string t = Trim(text);
    const auto why = "write a whole number with s, m, h or d, as 30s, 15m or 24h";
    // Fewer than two characters cannot hold both a number and a unit, as in "5" or "s".
    if (t.size() < 2)
        Bad("interval", text, why);
    long long n = 0;
    if (!ParseWhole(t.substr(0, t.size() - 1), n))
        Bad("interval", text, why);
    long long factor = 0;
    switch (t.back()) {
    case 's': factor = 1; break;
    case 'm': factor = 60; break;
    case 'h': factor = 3600; break;
    case 'd': factor = 86400; break;
    // Bad never returns, so factor is never zero at the division below.
    default: Bad("interval", text, why);
    }
    // A year is far beyond any sensible schedule, and keeps the product in range.
    constexpr long long maxSeconds = 366LL * 86400;
    if (n == 0)
        Bad("interval", text, "must be longer than zero");
    // The limit is compared before multiplying, so n * factor cannot overflow. "366d" passes and
    // "367d" fails.
    if (n > maxSeconds / factor)
        Bad("interval", text, "must not be longer than 366 days");
    return std::chrono::seconds(n * factor);
}

TBrokerAddress ParseBroker(const std::string& text)
{
    const auto why = "write mqtt://HOST:PORT or mqtts://HOST:PORT";
    TBrokerAddress address;
    std::string rest;
    if (text.rfind("mqtt://", 0) == 0) {
        rest = text.substr(7);
    } else if (text.rfind("mqtts://", 0) == 0) {
        address.Tls = true;
        address.Port = 8883;
        rest = text.substr(8);
    } else {
        Bad("broker", text, why);
    }
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    std::string portText;
    // "[::1]:1884" gives host "::1" and port 1884. "[::1]" keeps the default port, and any text
    // after ']' other than ":PORT" fails.
    if (!rest.empty() && rest.front() == '[') {  // [IPv6]:PORT
        const auto close = rest.find(']');
        if (close == std::string::npos)
            Bad("broker", text, "an IPv6 address lacks its ']'");
        address.Host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                Bad("broker", text, why);
            portText = after.substr(1);
            if (portText.empty())
                Bad("broker", text, "the port is missing after ':'");
        }
    } else {
        // The last colon splits host and port: "broker:1884" gives host "broker". Without a colon,
        // substr takes the whole rest as the host.
        const auto colon = rest.rfind(':');
        address.Host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            portText = rest.substr(colon + 1);
            if (portText.empty())
                Bad("broker", text, "the port is missing after ':'");
        }
    }
    if (address.Host.empty())
        Bad("broker", text, "the host is missing");
    // A path, user information, query or blank in the host is refused with the general format
    // message.
    if (address.Host.find_first_of("/@? \t") != std::string::npos)
        Bad("broker", text, why);
    // A port is set only when one was written; otherwise the scheme's default stays.
    if (!portText.empty()) {
        long long port = 0;
        if (!ParseWhole(portText, port) || port < 1 || port > 65535)
            Bad("broker", text, "the port must be a number from 1 to 65535");
        address.Port = static_cast<int>(port);
    }
    return address;
}

namespace {

// Blanks around a value on the command line count as little as in the file.
template <class F>
std::function<void(const std::string&)> Trimmed(F take)
{
    // The wrapped handler sees the value without surrounding blanks. Every key in GatewayOptions
    // goes through this.
    return [take](const std::string& value) { take(Trim(value)); };
}

// A file's path as the configuration names it (OptionPath). A program
// without a "/" in its name is looked up in PATH when it runs, as a shell
// would, so only a program named with a "/" is a path here.
std::string ProgramOrPath(const std::string& setting, const std::string& value)
{
    // An empty setting stands for a command's program. "sendmail" or "notify" stays as written for
    // a PATH lookup, while "./notify" or "/usr/sbin/sendmail" goes through OptionPath. header-file
    // and ca-file are always paths.
    const bool program = setting.empty() || setting == "sendmail";
    return program && value.find('/') == std::string::npos ? value : OptionPath(value);
}

// "NAME [SETTING=VALUE ...] TARGET [SETTING=VALUE ...]": a receiver of the
// health events. A command's target is the program and its arguments: they
// are all its own, whatever they look like.
void AddReceiver(TGatewayConfig& c, TNotifyReceiver::TKind kind, const std::string& value)
{
    const char* key = KindName(kind);
    std::istringstream words(value);
    TNotifyReceiver r;
    r.Kind = kind;
    // The first word is the name. Names must be unique across all receivers of every kind, because
    // c.Notify holds them all.
    if (!(words >> r.Name))
        Bad(key, value, "write the receiver's name first");
    for (const auto& other : c.Notify)
        if (other.Name == r.Name)
            Bad(key, value, "the receiver '" + r.Name + "' is named twice");
    std::vector<std::string> target;
    // Words are split on whitespace, so quotes are not honoured and a word cannot contain a blank.
    for (std::string w; words >> w;) {
        const auto eq = w.find('=');
        const std::string name = eq == std::string::npos ? std::string() : w.substr(0, eq);
        const std::string v = eq == std::string::npos ? std::string() : w.substr(eq + 1);
        // Only these six names count as settings. Any other NAME=VALUE word, such as "x=1",
        // becomes part of the target. For a command, settings are recognised only before its first
        // target word, so in "n prog timeout=5s" the last word goes to the program. Webhook and
        // mail settings may also follow the target.
        const bool setting = (kind != TNotifyReceiver::TKind::Command || target.empty()) &&
                             (name == "format" || name == "header-file" || name == "ca-file" || name == "sendmail" ||
                              name == "from" || name == "timeout");
        if (!setting) {
            target.push_back(w);
        } else if (name == "format") {
            if (v != "json" && v != "text")
                Bad(key, value, "format= takes json or text");
            r.PlainText = v == "text";
        } else if (name == "timeout") {
            r.Timeout = ParseInterval(v);
        } else if (v.empty()) {
            Bad(key, value, name + "= needs a value");
        } else if (name == "from") {
            r.From = v;
        } else {
            (name == "header-file" ? r.HeaderFile : name == "ca-file" ? r.CaFile : r.Sendmail) = ProgramOrPath(name, v);
        }
    }
    if (target.empty())
        Bad(key, value,
            kind == TNotifyReceiver::TKind::Webhook ? "the URL is missing"
            : kind == TNotifyReceiver::TKind::Mail  ? "the address is missing"
                                                    : "the program is missing");
    // Only the program word is resolved; its arguments are kept exactly as written.
    if (kind == TNotifyReceiver::TKind::Command)
        target.front() = ProgramOrPath("", target.front());
    // The target is rejoined with single spaces, so the original spacing between words is not
    // kept.
    for (const auto& w : target)
        r.Target += (r.Target.empty() ? "" : " ") + w;
    if (kind == TNotifyReceiver::TKind::Webhook &&
        (target.size() != 1 || (r.Target.rfind("http://", 0) != 0 && r.Target.rfind("https://", 0) != 0)))
        Bad(key, value, "write one http://... or https://... URL");
    c.Notify.push_back(r);
}

// The keys of the file, which are the options of the command line as well.
TOptionTable GatewayOptions(TGatewayConfig& c)
{
    using V = TOption::TValue;
    // Every handler captures c by reference, so the table must not outlive the configuration it
    // fills.
    return {
        {"broker", V::Required, "URL", "mqtt://HOST:PORT or mqtts://HOST:PORT (default mqtt://localhost:1883)",
         Trimmed([&c](const std::string& v) { c.Broker = ParseBroker(v); })},
        {"client-id", V::Required, "ID", "the MQTT client id (default quadrelix-gateway)",
         Trimmed([&c](const std::string& v) {
             // The value is cut to 20 characters in the message to keep it readable.
             if (v.size() > 65535)
                 Bad("client-id", v.substr(0, 20) + "...", "longer than MQTT allows");
             c.ClientId = v;
         })},
        {"user", V::Required, "NAME", "the user name at the broker",
         Trimmed([&c](const std::string& v) { c.User = v; }), false, true},
        {"password-file", V::Required, "F", "a file whose first line is the password",
         Trimmed([&c](const std::string& v) { c.PasswordFile = OptionPath(v); }), false, true},
        {"ca-file", V::Required, "F", "the certificate authority for mqtts://",
         Trimmed([&c](const std::string& v) { c.CaFile = OptionPath(v); }), false, true},
        {"prefix", V::Required, "P", "the first topic levels (default quadrelix)", Trimmed([&c](const std::string& v) {
             CheckTopicPart("prefix", v, true);
             c.Prefix = v;
         })},
        {"inventory", V::Required, "F", "the units, one per line: name;port;location;description",
         Trimmed([&c](const std::string& v) { c.Inventory = OptionPath(v); })},
        {"interval", V::Required, "T", "30s, 15m, 24h, 7d (default 24h)", Trimmed([&c](const std::string& v) {
             c.Interval = ParseInterval(v);
             c.IntervalGiven = true;
         })},
        {"at", V::Required, "HH:MM,...", "read out at these times of day (local time)\ninstead of every interval",
         Trimmed([&c](const std::string& v) { c.At = ParseTimesOfDay(v); })},
        {"watch", V::Required, "A,B", "units whose live angle is published", Trimmed([&c](const std::string& v) {
             // An empty value clears the list instead of being refused, so the command line can
             // undo a file's watch.
             c.Watch = v.empty() ? std::vector<std::string>{} : SplitNames("watch", v);
         }),
         false, true},
        {"parallel", V::Required, "N", "read-outs at once, 1 to 64 (default: every unit, up to 64)",
         Trimmed([&c](const std::string& v) {
             long long n = 0;
             // The value must lie from 1 to kMaxParallel inclusive; anything unparsable is refused
             // with the same message.
             if (!ParseWhole(v, n) || n < 1 || n > kMaxParallel)
                 Bad("parallel", v, "must be a number from 1 to " + std::to_string(kMaxParallel));
             c.Parallel = static_cast<int>(n);
         })},
        {"database", V::Required, "F",
         "the history file (default: the history's own file),\nor the plant's server (postgresql://...)",
         Trimmed([&c](const std::string& v) { c.Database = IsServerDatabase(v) ? v : OptionPath(v); })},
        {"homeassistant", V::Required, "on", "announce each unit to Home Assistant as a device (default off)",
         Trimmed([&c](const std::string& v) {
             // Only the exact words on and off are accepted.
             if (v != "on" && v != "off")
                 Bad("homeassistant", v, "write on or off");
             c.HomeAssistant = v == "on";
         })},
        {"homeassistant-prefix", V::Required, "P", "Home Assistant's discovery prefix (default homeassistant)",
         Trimmed([&c](const std::string& v) {
             CheckTopicPart("homeassistant-prefix", v, true);
             c.HomeAssistantPrefix = v;
         })},
        {"web-url", V::Required, "URL", "the web view, linked from notifications", Trimmed([&c](const std::string& v) {
             if (v.rfind("http://", 0) != 0 && v.rfind("https://", 0) != 0)
                 Bad("web-url", v, "write http://HOST:PORT or https://...");
             c.WebUrl = v;
             while (!c.WebUrl.empty() && c.WebUrl.back() == '/')
                 c.WebUrl.pop_back();
         })},
        {"webhook", V::Required, "NAME URL",
         "a receiver of the changes of health: an HTTP(S) POST;\n"
         "format=json|text header-file=F ca-file=F timeout=T",
         Trimmed([&c](const std::string& v) { AddReceiver(c, TNotifyReceiver::TKind::Webhook, v); }), true},
        {"mail", V::Required, "NAME ADDRESSES",
         "a receiver by mail through sendmail -t;\nfrom=ADDRESS sendmail=PATH timeout=T",
         Trimmed([&c](const std::string& v) { AddReceiver(c, TNotifyReceiver::TKind::Mail, v); }), true},
        {"command", V::Required, "NAME PROGRAM", "a receiver that is a program;\ntimeout=T before the program",
         Trimmed([&c](const std::string& v) { AddReceiver(c, TNotifyReceiver::TKind::Command, v); }), true},
        {"notify-max-age", V::Required, "T", "a notification not taken by then is dropped (default 7d)",
         Trimmed([&c](const std::string& v) { c.NotifyMaxAge = ParseInterval(v); })},
    };
}

// --test-notify: the command line's alone.
TOption TestNotifyOption(std::string* name)
{
    // name may be null: the help text builds this option only to describe it, and its handler then
    // stores nothing.
    return {"test-notify", TOption::TValue::Required, "NAME",
            "send a test message to the receiver NAME and show its answer", [name](const std::string& v) {
                if (name)
                    *name = v;
            }};
}

// --check: the command line's alone.
TOption CheckOption()
{
    // It has no handler. ParseGatewayArguments learns of it through read.Read.Has("check").
    return {
        "check",
        TOption::TValue::None,
        "",
        "check the configuration, the inventory, every unit's port\nand the broker, say what was found, change nothing",
        {}};
}

}  // namespace

void ApplyConfigText(TGatewayConfig& config, const std::string& text, const std::string& source)
{
    // Values land in config as each key is read; the key rules of GatewayOptions apply, but the
    // combination checks of ParseGatewayArguments do not.
    ReadOptionFile(GatewayOptions(config), text, source);
}

namespace {

std::string ReadWholeFile(const std::string& path, const std::string& what)
{
    // Binary mode keeps "\r" intact, so ReadPasswordFile can cut at either line ending. Both a
    // failed open and a failed read throw the same message.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EGatewayConfig("cannot read the " + what + " '" + path + "'");
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw EGatewayConfig("cannot read the " + what + " '" + path + "'");
    return text.str();
}

std::string ConfigHelp()
{
    return std::string("key = value lines, # comments (default ") + kDefaultConfigFile + ",\nread when it exists)";
}

}  // namespace

// ReadOptionsOverFile gets a factory rather than a table, so every table it builds writes into
// command.Config. The two command-line-only options are added beside it.
TGatewayCommand ParseGatewayArguments(const std::vector<std::string>& args, const std::string& defaultConfigFile)
{
    TGatewayCommand command;
    const TConfiguredRead read =
        ReadOptionsOverFile([&command] { return GatewayOptions(command.Config); }, args, defaultConfigFile,
                            ConfigHelp(), {TestNotifyOption(&command.TestNotify), CheckOption()});
    // Help and version return before any validation, so they work even with an incomplete
    // configuration. Any mode other than Run or Help is taken as Version.
    if (read.Read.Mode != TOptionsRead::TMode::Run) {
        command.Mode = read.Read.Mode == TOptionsRead::TMode::Help ? TGatewayCommand::TMode::Help
                                                                   : TGatewayCommand::TMode::Version;
        return command;
    }
    command.ConfigFile = read.ConfigFile;
    // --test-notify returns before the inventory and other combination rules. It succeeds only
    // when its name matches a configured receiver.
    if (read.Read.Has("test-notify")) {
        command.Mode = TGatewayCommand::TMode::TestNotify;
        for (const auto& r : command.Config.Notify)
            if (r.Name == command.TestNotify)
                return command;
        throw EGatewayConfig("--test-notify: no receiver '" + command.TestNotify + "' is configured");
    }
    // --check only changes the mode; the configuration must still pass every rule below.
    if (read.Read.Has("check"))
        command.Mode = TGatewayCommand::TMode::Check;
    if (command.Config.Inventory.empty())
        throw EGatewayConfig("no inventory: set 'inventory' in the configuration file or give --inventory FILE");
    if (!command.Config.CaFile.empty() && !command.Config.Broker.Tls)
        throw EGatewayConfig("ca-file is set but the broker is not mqtts://");
    // IntervalGiven tells an interval that was written apart from the default, so a default
    // interval alongside "at" is not a conflict.
    if (command.Config.IntervalGiven && !command.Config.At.empty())
        throw EGatewayConfig("interval and at are both set: read out every interval or at times of day, not both");
    if (!command.Config.PasswordFile.empty() && command.Config.User.empty())
        throw EGatewayConfig("password-file is set but no user");
    return command;
}

std::string ReadPasswordFile(const std::string& path)
{
    std::string text = ReadWholeFile(path, "password file");
    // Only the first line counts, cut at the first CR or LF, so "secret\r\nmore" gives "secret".
    // Blanks on that line are kept as part of the password.
    const auto end = text.find_first_of("\r\n");
    if (end != std::string::npos)
        text.resize(end);
    // An empty first line fails even when later lines hold text.
    if (text.empty())
        throw EGatewayConfig("the password file '" + path + "' holds no password on its first line");
    return text;
}

std::string GatewayHelpText()
{
    // The configuration only gives the table's handlers something to bind to; OptionHelp only
    // describes the options, and nothing is stored in it.
    TGatewayConfig unused;
    return "Usage: quadrelix-gateway [--config FILE] [--KEY VALUE ...]\n"
           "       quadrelix-gateway [--config FILE] --test-notify NAME\n"
           "       quadrelix-gateway [--config FILE] [--KEY VALUE ...] --check\n"
           "       quadrelix-gateway -h | --help | --version\n"
           "\n"
           "Reads out the turning units of an inventory at start and then every\n"
           "interval, or at the times of day of 'at', and publishes each read-out\n"
           "over MQTT. A relative path in the configuration file is relative to\n"
           "that file's folder.\n"
           "\n" +
           OptionHelp({{"config", TOption::TValue::Required, "FILE", ConfigHelp(), {}},
                       TestNotifyOption(nullptr),
                       CheckOption()},
                      false) +
           "Every key of the file is an option as well (--KEY VALUE or --KEY=VALUE),\n"
           "and the option wins; each is given at most once in the file and once\n"
           "on the command line:\n" +
           OptionHelp(GatewayOptions(unused)) +
           "\n"
           "Topics: PREFIX/gateway/state, PREFIX/UNIT/readout, PREFIX/UNIT/health,\n"
           "PREFIX/UNIT/availability, PREFIX/UNIT/angle; PREFIX/UNIT/set/readout starts a read-out.\n"
           "\n"
           "Exit codes: 0 stopped by a signal, 1 a failure while running,\n"
           "2 a bad option, key or value; --check: 0 everything usable, 2 not.\n";
}
