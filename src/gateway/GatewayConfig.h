#pragma once
// The gateway's settings: a file of `key = value` lines and the same keys as
// options, the options standing over the file's. Parsed and checked before
// anything connects or opens a port. No Qt here.

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/OptionReader.h"
#include "gateway/Schedule.h"

// Where the broker is: mqtt://HOST:PORT, or mqtts://HOST:PORT for TLS.
struct TBrokerAddress {
    bool Tls = false;
    std::string Host = "localhost";
    int Port = 1883;
};

// Where a change of a unit's health is told: `webhook = NAME URL`,
// `mail = NAME ADDRESSES` or `command = NAME PROGRAM ARGUMENTS`, each with
// its settings as SETTING=VALUE words.
struct TNotifyReceiver {
    enum class TKind { None, Webhook, Mail, Command };
    std::string Name;
    TKind Kind = TKind::None;
    std::string Target;      // the URL, the addresses, or the program and its arguments
    bool PlainText = false;  // webhook: a text body (ntfy, chat services) instead of JSON
    std::string HeaderFile;  // webhook: header lines to send (a token)
    std::string CaFile;      // webhook: the certificate authority for https://
    std::string Sendmail = "/usr/sbin/sendmail";
    std::string From;  // mail: the sender; empty: sendmail's own
    std::chrono::seconds Timeout{15};
};
const char* KindName(TNotifyReceiver::TKind kind);  // "webhook", "mail", "command"

struct TGatewayConfig {
    TBrokerAddress Broker;
    std::string ClientId = "quadrelix-gateway";
    std::string User;
    std::string PasswordFile;
    std::string CaFile;
    std::string Prefix = "quadrelix";
    std::string Inventory;
    std::chrono::seconds Interval = std::chrono::hours(24);
    bool IntervalGiven = false;      // at and interval exclude each other
    std::vector<TTimeOfDay> At;      // read-outs at these local times instead of every interval
    std::vector<std::string> Watch;  // unit names, in the order given
    int Parallel = 0;                // 0: every unit at once, up to kMaxParallel
    std::string Database;            // empty: the history's default file
    bool HomeAssistant = false;      // announce the units by Home Assistant's discovery
    std::string HomeAssistantPrefix = "homeassistant";
    std::vector<TNotifyReceiver> Notify;
    std::string WebUrl;  // the web view, for a link to a unit's page
    std::chrono::seconds NotifyMaxAge = std::chrono::hours(7 * 24);
};

inline constexpr int kMaxParallel = 64;
inline constexpr char kDefaultConfigFile[] = "/etc/quadrelix/gateway.conf";

// A setting that cannot be taken; the text names the key, the value and, for
// a file, where it stands. A usage error like any other (exit status 2).
using EGatewayConfig = EUsage;

// The text of a configuration file onto the settings, through the same table
// as the options; `source` names the file in messages.
void ApplyConfigText(TGatewayConfig& config, const std::string& text, const std::string& source);

std::chrono::seconds ParseInterval(const std::string& text);
TBrokerAddress ParseBroker(const std::string& text);

// What the command line asks for.
struct TGatewayCommand {
    enum class TMode { Run, Help, Version, TestNotify, Check };
    TMode Mode = TMode::Run;
    std::string TestNotify;  // the receiver --test-notify names
    TGatewayConfig Config;
    std::string ConfigFile;  // the file that was read; empty when none
};

// The arguments without the program name. The file named by --config (or the
// default file, when it exists) is read first, then the options are applied.
// Throws EGatewayConfig.
TGatewayCommand ParseGatewayArguments(const std::vector<std::string>& args,
                                      const std::string& defaultConfigFile = kDefaultConfigFile);

std::string GatewayHelpText();

// Reads the password from its file: the first line, without its line end.
// Throws EGatewayConfig when the file cannot be read.
std::string ReadPasswordFile(const std::string& path);
