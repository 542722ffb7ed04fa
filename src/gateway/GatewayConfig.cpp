#include "gateway/GatewayConfig.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace {

std::string Trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

[[noreturn]] void Bad(const std::string& key, const std::string& value, const std::string& why)
{
    throw EGatewayConfig("bad value '" + value + "' for " + key + ": " + why);
}

bool ParseWhole(const std::string& text, long long& out)
{
    if (text.empty() || text[0] == '+' || text[0] == '-') return false;
    const auto end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

// A topic level or prefix is published to, so it may hold no wildcard, and
// the empty level would make topics that no consumer expects.
void CheckTopicPart(const std::string& key, const std::string& value, bool slashAllowed)
{
    if (value.empty()) Bad(key, value, "must not be empty");
    for (char c : value) {
        if (c == '+' || c == '#') Bad(key, value, "MQTT wildcards + and # are not allowed in a topic");
        if (c == '\0' || static_cast<unsigned char>(c) < 0x20) Bad(key, value, "control characters are not allowed");
        if (c == '/' && !slashAllowed) Bad(key, value, "'/' is not allowed here");
    }
    if (value.front() == '/' || value.back() == '/' || value.find("//") != std::string::npos)
        Bad(key, value, "topic levels must not be empty");
}

std::vector<std::string> SplitNames(const std::string& key, const std::string& value)
{
    std::vector<std::string> names;
    std::stringstream in(value);
    std::string part;
    while (std::getline(in, part, ',')) {
        part = Trim(part);
        if (part.empty()) Bad(key, value, "an empty unit name");
        if (std::find(names.begin(), names.end(), part) == names.end()) names.push_back(part);
    }
    return names;
}

TNotifyReceiver& Receiver(TGatewayConfig& config, const std::string& name)
{
    for (auto& r : config.Notify)
        if (r.Name == name) return r;
    config.Notify.push_back({});
    config.Notify.back().Name = name;
    return config.Notify.back();
}

// notify.NAME.SETTING: a receiver's kind and target, or one of its settings.
void ApplyNotifySetting(TGatewayConfig& config, const std::string& key, const std::string& value)
{
    const auto dot = key.rfind('.');
    const std::string name = dot > 7 ? key.substr(7, dot - 7) : std::string();
    const std::string setting = key.substr(dot + 1);
    if (name.empty() || name.find_first_of(" \t/") != std::string::npos)
        throw EGatewayConfig("bad receiver name in '" + key + "': write notify.NAME." + setting);
    TNotifyReceiver& r = Receiver(config, name);
    using K = TNotifyReceiver::TKind;
    const K kind = setting == "webhook" ? K::Webhook
                   : setting == "mail"  ? K::Mail
                   : setting == "command" ? K::Command
                                          : K::None;
    if (kind != K::None) {
        if (value.empty()) Bad(key, value, "must not be empty");
        if (r.Kind != K::None && r.Kind != kind)
            Bad(key, value, "the receiver '" + name + "' is a " + KindName(r.Kind) + " already");
        if (kind == K::Webhook && value.rfind("http://", 0) != 0 && value.rfind("https://", 0) != 0)
            Bad(key, value, "write http://... or https://...");
        r.Kind = kind;
        r.Target = value;
    } else if (setting == "format") {
        if (value != "json" && value != "text") Bad(key, value, "write json or text");
        r.PlainText = value == "text";
    } else if (setting == "header-file") {
        r.HeaderFile = value;
    } else if (setting == "ca-file") {
        r.CaFile = value;
    } else if (setting == "sendmail") {
        if (value.empty()) Bad(key, value, "must not be empty");
        r.Sendmail = value;
    } else if (setting == "from") {
        r.From = value;
    } else if (setting == "timeout") {
        r.Timeout = ParseInterval(value);
    } else {
        throw EGatewayConfig("unknown key '" + key + "'");
    }
}

}  // namespace

const char* KindName(TNotifyReceiver::TKind kind)
{
    switch (kind) {
    case TNotifyReceiver::TKind::Webhook: return "webhook";
    case TNotifyReceiver::TKind::Mail: return "mail";
    case TNotifyReceiver::TKind::Command: return "command";
    case TNotifyReceiver::TKind::None: break;
    }
    return "receiver without a kind";
}

std::chrono::seconds ParseInterval(const std::string& text)
{
    const std::string t = Trim(text);
    const auto why = "write a whole number with s, m, h or d, as 30s, 15m or 24h";
    if (t.size() < 2) Bad("interval", text, why);
    long long n = 0;
    if (!ParseWhole(t.substr(0, t.size() - 1), n)) Bad("interval", text, why);
    long long factor = 0;
    switch (t.back()) {
    case 's': factor = 1; break;
    case 'm': factor = 60; break;
    case 'h': factor = 3600; break;
    case 'd': factor = 86400; break;
    default: Bad("interval", text, why);
    }
    // A year is far beyond any sensible schedule, and keeps the product in range.
    constexpr long long maxSeconds = 366LL * 86400;
    if (n == 0) Bad("interval", text, "must be longer than zero");
    if (n > maxSeconds / factor) Bad("interval", text, "must not be longer than 366 days");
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
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    std::string portText;
    if (!rest.empty() && rest.front() == '[') {  // [IPv6]:PORT
        const auto close = rest.find(']');
        if (close == std::string::npos) Bad("broker", text, "an IPv6 address lacks its ']'");
        address.Host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') Bad("broker", text, why);
            portText = after.substr(1);
            if (portText.empty()) Bad("broker", text, "the port is missing after ':'");
        }
    } else {
        const auto colon = rest.rfind(':');
        address.Host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            portText = rest.substr(colon + 1);
            if (portText.empty()) Bad("broker", text, "the port is missing after ':'");
        }
    }
    if (address.Host.empty()) Bad("broker", text, "the host is missing");
    if (address.Host.find_first_of("/@? \t") != std::string::npos) Bad("broker", text, why);
    if (!portText.empty()) {
        long long port = 0;
        if (!ParseWhole(portText, port) || port < 1 || port > 65535)
            Bad("broker", text, "the port must be a number from 1 to 65535");
        address.Port = static_cast<int>(port);
    }
    return address;
}

void ApplySetting(TGatewayConfig& config, const std::string& key, const std::string& rawValue)
{
    const std::string value = Trim(rawValue);
    auto notEmpty = [&] {
        if (value.empty()) Bad(key, value, "must not be empty");
    };
    if (key == "broker") {
        config.Broker = ParseBroker(value);
    } else if (key == "client-id") {
        notEmpty();
        if (value.size() > 65535) Bad(key, value.substr(0, 20) + "...", "longer than MQTT allows");
        config.ClientId = value;
    } else if (key == "user") {
        config.User = value;
    } else if (key == "password-file") {
        config.PasswordFile = value;
    } else if (key == "ca-file") {
        config.CaFile = value;
    } else if (key == "prefix") {
        CheckTopicPart(key, value, true);
        config.Prefix = value;
    } else if (key == "inventory") {
        notEmpty();
        config.Inventory = value;
    } else if (key == "interval") {
        config.Interval = ParseInterval(value);
    } else if (key == "watch") {
        config.Watch = value.empty() ? std::vector<std::string>{} : SplitNames(key, value);
    } else if (key == "parallel") {
        long long n = 0;
        if (!ParseWhole(value, n) || n < 1 || n > kMaxParallel)
            Bad(key, value, "must be a number from 1 to " + std::to_string(kMaxParallel));
        config.Parallel = static_cast<int>(n);
    } else if (key == "database") {
        notEmpty();
        config.Database = value;
    } else if (key == "web-url") {
        if (!value.empty() && value.rfind("http://", 0) != 0 && value.rfind("https://", 0) != 0)
            Bad(key, value, "write http://HOST:PORT or https://...");
        config.WebUrl = value;
        while (!config.WebUrl.empty() && config.WebUrl.back() == '/') config.WebUrl.pop_back();
    } else if (key == "notify-max-age") {
        config.NotifyMaxAge = ParseInterval(value);
    } else if (key.rfind("notify.", 0) == 0) {
        ApplyNotifySetting(config, key, value);
    } else {
        throw EGatewayConfig("unknown key '" + key + "'");
    }
}

void ApplyConfigText(TGatewayConfig& config, const std::string& text, const std::string& source)
{
    std::stringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string where = source + ":" + std::to_string(number) + ": ";
        const std::string t = Trim(line);
        if (t.empty() || t[0] == '#') continue;
        const auto eq = t.find('=');
        if (eq == std::string::npos) throw EGatewayConfig(where + "expected 'key = value', found '" + t + "'");
        const std::string key = Trim(t.substr(0, eq));
        // A value may hold '#' (a password file's path, say), so comments are
        // whole lines only.
        try {
            ApplySetting(config, key, t.substr(eq + 1));
        } catch (const EGatewayConfig& e) {
            throw EGatewayConfig(where + e.what());
        }
    }
}

namespace {

std::string ReadWholeFile(const std::string& path, const std::string& what)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EGatewayConfig("cannot read the " + what + " '" + path + "'");
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) throw EGatewayConfig("cannot read the " + what + " '" + path + "'");
    return text.str();
}

bool Exists(const std::string& path)
{
    std::ifstream in(path);
    return static_cast<bool>(in);
}

}  // namespace

TGatewayCommand ParseGatewayArguments(const std::vector<std::string>& args, const std::string& defaultConfigFile)
{
    TGatewayCommand command;
    // Options as (key, value), in order; --config is taken before them all.
    std::vector<std::pair<std::string, std::string>> options;
    std::string configFile;
    bool configGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            command.Mode = TGatewayCommand::TMode::Help;
            return command;
        }
        if (arg == "--version") {
            command.Mode = TGatewayCommand::TMode::Version;
            return command;
        }
        if (arg == "--test-notify") {
            if (i + 1 >= args.size()) throw EGatewayConfig("option --test-notify needs a receiver's name");
            command.Mode = TGatewayCommand::TMode::TestNotify;
            command.TestNotify = args[++i];
            continue;
        }
        if (arg.rfind("--", 0) != 0 || arg.size() == 2) throw EGatewayConfig("unexpected argument '" + arg + "'");
        std::string key = arg.substr(2);
        std::string value;
        const auto eq = key.find('=');
        if (eq != std::string::npos) {
            value = key.substr(eq + 1);
            key.resize(eq);
        } else {
            if (i + 1 >= args.size()) throw EGatewayConfig("option --" + key + " needs a value");
            value = args[++i];
        }
        if (key == "config") {
            if (value.empty()) throw EGatewayConfig("option --config needs a file name");
            configFile = value;
            configGiven = true;
        } else {
            options.emplace_back(key, value);
        }
    }
    if (!configGiven && !defaultConfigFile.empty() && Exists(defaultConfigFile)) configFile = defaultConfigFile;
    if (!configFile.empty()) {
        ApplyConfigText(command.Config, ReadWholeFile(configFile, "configuration file"), configFile);
        command.ConfigFile = configFile;
    }
    for (const auto& [key, value] : options) {
        try {
            ApplySetting(command.Config, key, value);
        } catch (const EGatewayConfig& e) {
            const std::string text = e.what();
            if (text.rfind("unknown key", 0) == 0) throw EGatewayConfig("unknown option --" + key);
            throw EGatewayConfig("--" + key + ": " + text);
        }
    }
    for (const auto& r : command.Config.Notify)
        if (r.Kind == TNotifyReceiver::TKind::None)
            throw EGatewayConfig("the receiver '" + r.Name + "' has no notify." + r.Name + ".webhook, .mail or .command");
    if (command.Mode == TGatewayCommand::TMode::TestNotify) {
        for (const auto& r : command.Config.Notify)
            if (r.Name == command.TestNotify) return command;
        throw EGatewayConfig("--test-notify: no receiver '" + command.TestNotify + "' is configured");
    }
    if (command.Config.Inventory.empty())
        throw EGatewayConfig("no inventory: set 'inventory' in the configuration file or give --inventory FILE");
    if (!command.Config.CaFile.empty() && !command.Config.Broker.Tls)
        throw EGatewayConfig("ca-file is set but the broker is not mqtts://");
    if (!command.Config.PasswordFile.empty() && command.Config.User.empty())
        throw EGatewayConfig("password-file is set but no user");
    return command;
}

std::string ReadPasswordFile(const std::string& path)
{
    std::string text = ReadWholeFile(path, "password file");
    const auto end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    if (text.empty()) throw EGatewayConfig("the password file '" + path + "' holds no password on its first line");
    return text;
}

std::string GatewayHelpText()
{
    return std::string(
               "Usage: quadrelix-gateway [--config FILE] [--KEY VALUE ...]\n"
               "       quadrelix-gateway [--config FILE] --test-notify NAME\n"
               "       quadrelix-gateway --help | --version\n"
               "\n"
               "Reads out the turning units of an inventory at start and then every\n"
               "interval, and publishes each read-out over MQTT.\n"
               "\n"
               "  --config FILE        key = value lines, # comments (default ") +
           kDefaultConfigFile +
           ",\n"
           "                       read when it exists)\n"
           "Every key of the file is an option as well, and the option wins:\n"
           "  --broker URL         mqtt://HOST:PORT or mqtts://HOST:PORT (default mqtt://localhost:1883)\n"
           "  --client-id ID       the MQTT client id (default quadrelix-gateway)\n"
           "  --user NAME          the user name at the broker\n"
           "  --password-file F    a file whose first line is the password\n"
           "  --ca-file F          the certificate authority for mqtts://\n"
           "  --prefix P           the first topic levels (default quadrelix)\n"
           "  --inventory F        the units, one per line: name;port;location;description\n"
           "  --interval T         30s, 15m, 24h, 7d (default 24h)\n"
           "  --watch A,B          units whose live angle is published\n"
           "  --parallel N         read-outs at once, 1 to 64 (default: every unit, up to 64)\n"
           "  --database F         the history database (default: the history's own file)\n"
           "  --web-url URL        the web view, linked from notifications\n"
           "  --notify-max-age T   a notification not taken by then is dropped (default 7d)\n"
           "  --notify.NAME.webhook URL | .mail ADDRESSES | .command PROGRAM\n"
           "                       a receiver of health changes; its settings .format json|text,\n"
           "                       .header-file F, .ca-file F, .sendmail PATH, .from ADDRESS, .timeout T\n"
           "  --test-notify NAME   send a test message to the receiver NAME and show its answer\n"
           "\n"
           "Topics: PREFIX/gateway/state, PREFIX/UNIT/readout, PREFIX/UNIT/health,\n"
           "PREFIX/UNIT/availability, PREFIX/UNIT/angle; PREFIX/UNIT/set/readout starts a read-out.\n"
           "\n"
           "Exit codes: 0 stopped by a signal, 1 a failure while running,\n"
           "2 a bad option, key or value.\n";
}
