#include "web/WebOptions.h"

#include <fstream>
#include <map>
#include <sstream>

namespace {

const char* Keys[] = {"listen", "history", "cert", "key", "users"};

bool Known(const std::string& key)
{
    for (const char* k : Keys)
        if (key == k)
            return true;
    return false;
}

void Apply(TWebOptions& o, const std::string& key, const std::string& value)
{
    if (key == "listen") {
        const auto colon = value.rfind(':');
        std::string host = colon == std::string::npos ? "" : value.substr(0, colon);
        const std::string port = colon == std::string::npos ? value : value.substr(colon + 1);
        if (host.size() > 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        std::size_t used = 0;
        int number = -1;
        try {
            number = std::stoi(port, &used);
        } catch (...) {}
        if (host.empty() || used != port.size() || port.empty() || number < 0 || number > 65535)
            throw EWebOptions("listen: \"" + value + "\" is no HOST:PORT (PORT 0 to 65535, 0: any free one)");
        o.Server.Host = host;
        o.Server.Port = number;
    } else if (key == "history") {
        o.History = value;
    } else if (key == "cert") {
        o.Server.Cert = value;
    } else if (key == "key") {
        o.Server.Key = value;
    } else if (key == "users") {
        o.Users = value;
    }
}

std::string Trimmed(const std::string& s)
{
    const auto a = s.find_first_not_of(" \t\r");
    const auto b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

void ApplyFile(TWebOptions& o, const std::string& path, const std::map<std::string, std::string>& given)
{
    std::ifstream in(path);
    if (!in)
        throw EWebOptions("cannot read the configuration file " + path);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        line = Trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        const auto eq = line.find('=');
        const std::string key = eq == std::string::npos ? line : Trimmed(line.substr(0, eq));
        if (eq == std::string::npos || !Known(key))
            throw EWebOptions(path + ":" + std::to_string(n) + ": \"" + line + "\" is no known key = value");
        if (!given.count(key))
            Apply(o, key, Trimmed(line.substr(eq + 1)));
    }
}

}  // namespace

TWebOptions ReadWebOptions(const std::vector<std::string>& args)
{
    TWebOptions o;
    std::map<std::string, std::string> given;
    std::string config;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            o.Help = true;
            return o;
        }
        if (a == "--version") {
            o.Version = true;
            return o;
        }
        if (a.rfind("--", 0) != 0)
            throw EWebOptions("unknown argument " + a);
        std::string key = a.substr(2), value;
        const auto eq = key.find('=');
        if (eq != std::string::npos) {
            value = key.substr(eq + 1);
            key = key.substr(0, eq);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            throw EWebOptions("--" + key + " needs a value");
        }
        if (key != "config" && !Known(key))
            throw EWebOptions("unknown option --" + key);
        if ((key == "config" && !config.empty()) || given.count(key))
            throw EWebOptions("--" + key + " is given twice");
        if (key == "config")
            config = value;
        else
            given[key] = value;
    }
    for (const auto& [k, v] : given)
        Apply(o, k, v);
    if (!config.empty())
        ApplyFile(o, config, given);
    if (o.Server.Cert.empty() != o.Server.Key.empty())
        throw EWebOptions("--cert and --key go together");
    return o;
}

const char* WebHelpText()
{
    return "Usage: quadrelix-web [--config FILE] [--listen HOST:PORT] [--history FILE]\n"
           "                     [--cert FILE --key FILE] [--users FILE]\n"
           "Shows the history of read-outs in a browser: every unit worst first, each unit's\n"
           "read-outs, each read-out with its data file and JSON, live updates, /metrics.\n"
           "Read-only: it changes nothing in the history.\n\n"
           "  --listen HOST:PORT  where to listen (default 127.0.0.1:8080; port 0: any free one)\n"
           "  --history FILE      the history (default $XDG_DATA_HOME/quadrelix/history.sqlite)\n"
           "  --cert, --key FILE  serve HTTPS with this certificate and key (PEM)\n"
           "  --users FILE        ask for a user: lines NAME:HASH, HASH as crypt(3) makes it\n"
           "                      (for example: mkpasswd -m yescrypt)\n"
           "  --config FILE       the same keys as key = value lines; options stand over it\n"
           "  -h, --help          this text\n"
           "  --version           the version\n\n"
           "Exit status: 0 stopped by SIGINT or SIGTERM, 2 bad usage, 4 the history cannot be\n"
           "opened, 5 cannot listen.\n";
}
