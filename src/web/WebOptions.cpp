/*
 * Turns quadrelix-web's command line and optional config file into TWebOptions, and builds its
 * help text. WebOptions builds one option table whose actions write into a given TWebOptions.
 * ReadWebOptions hands that table to the shared reader and then checks that --cert and --key come
 * together. WebHelpText renders the same table with --config added.
 */
#include "web/WebOptions.h"

#include "history/Forwarder.h"

namespace {

// HOST:PORT, [IPv6]:PORT; port 0 asks for any free one.
void TakeListen(TWebSettings& server, const std::string& value)
{
    // The last colon splits host from port. "[::1]:8080" gives host "[::1]" and port "8080", and
    // the brackets are then stripped to "::1". "8080" alone has no colon, so its host is empty and
    // it is refused.
    const auto colon = value.rfind(':');
    std::string host = colon == std::string::npos ? "" : value.substr(0, colon);
    const std::string port = colon == std::string::npos ? value : value.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // Built once so that a malformed value and an out-of-range port report the same message.
    const EUsage wrong("\"" + value + "\" is not a HOST:PORT (PORT 0 to 65535, 0: any free one)");
    if (host.empty() || port.empty())
        throw wrong;
    try {
        server.Port = int(WholeNumberValue(port, 0, 65535));
    } catch (const EUsage&) {
        throw wrong;
    }
    server.Host = host;
}

// Captures o by reference, so the returned actions write into it and o must outlive the table.
// --history keeps a server database name as given and resolves anything else as a path.
TOptionTable WebOptions(TWebOptions& o)
{
    using V = TOption::TValue;
    return {
        {"listen", V::Required, "HOST:PORT", "where to listen (default 127.0.0.1:8080; port 0: any free one)",
         [&o](const std::string& v) { TakeListen(o.Server, v); }},
        {"history", V::Required, "FILE", "the history (default $XDG_DATA_HOME/quadrelix/history.sqlite)",
         [&o](const std::string& v) { o.History = IsServerDatabase(v) ? v : OptionPath(v); }},
        {"cert", V::Required, "FILE", "serve HTTPS with this certificate (PEM), with --key",
         [&o](const std::string& v) { o.Server.Cert = OptionPath(v); }},
        {"key", V::Required, "FILE", "the certificate's private key (PEM)",
         [&o](const std::string& v) { o.Server.Key = OptionPath(v); }},
        {"users", V::Required, "FILE",
         "ask for a user: lines NAME:HASH, HASH as crypt(3) makes it\n(for example: mkpasswd -m yescrypt)",
         [&o](const std::string& v) { o.Users = OptionPath(v); }},
    };
}

const char* const kConfigHelp = "the same keys as key = value lines; options stand over it";

}  // namespace

TWebOptions ReadWebOptions(const std::vector<std::string>& args)
{
    TWebOptions o;
    // The factory builds the table afresh for the reader, with each action bound to this o.
    const TConfiguredRead read = ReadOptionsOverFile([&o] { return WebOptions(o); }, args, {}, kConfigHelp);
    o.Help = read.Read.Mode == TOptionsRead::TMode::Help;
    o.Version = read.Read.Mode == TOptionsRead::TMode::Version;
    // Only a run needs both or neither; help and version requests skip the check.
    if (read.Read.Mode == TOptionsRead::TMode::Run && o.Server.Cert.empty() != o.Server.Key.empty())
        throw EUsage("--cert and --key go together");
    return o;
}

std::string WebHelpText()
{
    // The actions here write into a throwaway, since only the names and help texts are used.
    // --config is added with no action, only so that it appears in the help.
    TWebOptions unused;
    TOptionTable table = WebOptions(unused);
    table.push_back({"config", TOption::TValue::Required, "FILE", kConfigHelp, {}});
    return "Usage: quadrelix-web [--config FILE] [--listen HOST:PORT] [--history FILE]\n"
           "                     [--cert FILE --key FILE] [--users FILE]\n"
           "Shows the history of read-outs in a browser: every unit worst first, each unit's\n"
           "read-outs, each read-out with its data file and JSON, live updates, /metrics.\n"
           "Read-only: it changes nothing in the history.\n\n" +
           OptionHelp(table) +
           "\nExit status: 0 stopped by SIGINT or SIGTERM, 2 bad usage, 4 the history cannot be\n"
           "opened, 5 cannot listen.\n";
}
