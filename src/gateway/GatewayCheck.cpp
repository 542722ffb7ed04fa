/*
 * Checks a gateway configuration the way the running service would use it, without starting the
 * service, and writes one finding line per item. CheckGatewaySetup runs the steps in a fixed
 * order: the configuration and schedule lines first, then the inventory, then every unit's port,
 * then the password and CA files, and last the broker. Each step reports through one shared
 * TFindings. TFindings writes to the given stream and remembers whether any problem was reported,
 * and that flag alone decides the return code. Ports are checked only when the inventory was read
 * and passed its checks. The broker is tried only when its password and CA files could be read.
 */
#include "gateway/GatewayCheck.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <sstream>

#include "fleet/Inventory.h"
#include "fleet/PortKey.h"
#include "gateway/Gateway.h"
#include "gateway/MqttLink.h"
#include "serial/NetworkAddress.h"
#include "serial/NetworkConnection.h"
#include "serial/PortDiagnosis.h"
#include "serial/SerialOs.h"

namespace {

// The limit handed to ResolveNetworkHost for each serial server's host lookup in CheckNetworkPort.
constexpr int kLookupMs = 5000;
// How long CheckBroker waits for Connected, Refused or Lost before it reports no answer. The count
// in seconds also appears in that message.
constexpr auto kBrokerWait = std::chrono::seconds(10);

// The check's findings, one line each, and whether any is a problem.
class TFindings {
public:
    explicit TFindings(std::ostream& out) : out_(out) {}
    // Ok never touches bad_. Only Problem sets it, and nothing clears it, so one problem anywhere
    // makes Bad() true for the rest of the check.
    void Ok(const std::string& item, const std::string& what) { out_ << item << ": ok: " << OneLine(what) << '\n'; }
    void Problem(const std::string& item, const std::string& why)
    {
        out_ << item << ": problem: " << OneLine(why) << '\n';
        bad_ = true;
    }
    bool Bad() const { return bad_; }

private:
    // The diagnosis speaks in lines; here each item keeps to one.
    static std::string OneLine(const std::string& text)
    {
        // Leading spaces are stripped, and blank or space-only lines are dropped. The joiner
        // depends on how the line so far ends: a space after '.' or ':', otherwise "; ". For
        // example, "Cannot open.\n  Busy\n  try again" becomes "Cannot open. Busy; try again".
        std::string line;
        std::istringstream in(text);
        for (std::string part; std::getline(in, part);) {
            const auto first = part.find_first_not_of(' ');
            if (first == std::string::npos)
                continue;
            part.erase(0, first);
            if (!line.empty())
                line += line.back() == '.' || line.back() == ':' ? " " : "; ";
            line += part;
        }
        return line;
    }
    std::ostream& out_;
    bool bad_ = false;
};

// A network port: its host looked up, no connection made (a serial server
// that takes one client would drop the running gateway's for it).
void CheckNetworkPort(TFindings& findings, const std::string& item, const std::string& intro, const std::string& url)
{
    // An unparsable URL is reported with the two accepted forms, and the function stops without
    // any lookup.
    TNetworkTarget target;
    if (!ParseNetworkTarget(url, target)) {
        findings.Problem(item, intro + url + " is not a network port rfc2217://HOST:PORT or tcp://HOST:PORT.");
        return;
    }
    std::vector<std::string> addresses;
    std::string reason;
    // A nonzero result means the lookup failed, and reason then holds the text that is reported.
    if (ResolveNetworkHost(target, kLookupMs, addresses, reason) != 0) {
        findings.Problem(item, intro + reason);
        return;
    }
    // Every address the host resolved to is listed, separated by ", ".
    std::string list;
    for (const auto& a : addresses)
        list += (list.empty() ? "" : ", ") + a;
    findings.Ok(item, intro + "the serial server " + target.Text() + "; " + target.Host + " is " + list +
                          " (not connected to: whether it answers shows at the first read-out)");
}

// The link under /dev/serial/by-id that leads to device; empty when none.
std::string ByIdLink(const std::string& device, const TPortMap& map)
{
    // Both the device and each by-id entry are resolved through their symlinks, so the match works
    // whichever link or alias the port was named by. If the device itself cannot be resolved, the
    // function answers empty.
    std::error_code ec;
    const auto target = std::filesystem::canonical(device, ec);
    if (ec)
        return {};
    // The folder comes from the map's Dev root rather than a fixed path. An error while listing it
    // ends the loop with an empty answer, and an entry that cannot be resolved is skipped.
    for (std::filesystem::directory_iterator it(map.Roots().Dev + "/serial/by-id", ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code e;
        if (std::filesystem::canonical(it->path(), e) == target && !e)
            return it->path().string();
    }
    return {};
}

// A COM name or a tty's kernel name moves: the service has its own empty
// runtime folder (no port links of a login), and the kernel numbers adapters
// in the order they appear. The name under /dev/serial/by-id stays.
std::string SteadyNameAdvice(const TInventoryUnit& unit, const std::string& path, const TPortMap& map)
{
    // A port already named under the serial folder, such as a by-id name, needs no advice.
    if (unit.Port.rfind(map.Roots().Dev + "/serial/", 0) == 0)
        return {};
    const bool com = ComPortNumber(unit.Port) != 0;
    // The path lies in the links folder only when the COM name was resolved through a port link of
    // this login. That is the case the service cannot reproduce.
    const bool link = path.rfind(map.LinksDir() + "/", 0) == 0;
    const std::string byId = ByIdLink(path, map);
    std::string text;
    if (com && link)
        text = " Note: " + unit.Port + " is a port link of this login. The service has its own empty runtime" +
               " folder and does not see it: there " + unit.Port + " means serial device number " +
               std::to_string(ComPortNumber(unit.Port)) + " of the machine.";
    else if (com)
        text = " Note: " + unit.Port + " counts the machine's serial devices (ttyS, ttyUSB, ttyACM), which move" +
               " when adapters are plugged in.";
    // Once a by-id link exists it is offered for any port name, COM or tty. A tty kernel name
    // without one gets no advice at all.
    if (!byId.empty())
        return text + " A name that stays: " + byId + ".";
    return com ? text + " Name the port by /dev/serial/by-id/... in the inventory." : text;
}

// A port as the service would open it: what it maps to, and one open and
// close of the device without changing its settings.
void CheckPort(TFindings& findings, const TInventoryUnit& unit, const TPortMap& map)
{
    // The item names the unit together with its inventory line, so repeated names can still be
    // told apart.
    const std::string item = "unit " + unit.Name + " (line " + std::to_string(unit.Line) + ")";
    // When the port maps to nothing, DescribePort may still know a more specific reason. The
    // generic message lists where the lookup searched.
    const std::optional<std::string> path = map.DevicePath(unit.Port);
    const bool com = ComPortNumber(unit.Port) != 0;
    if (!path) {
        const TPortDescription d = DescribePort(map, unit.Port);
        findings.Problem(item, d.Problem.empty()
                                   ? unit.Port + " maps to no serial device on this machine (port links in " +
                                         map.LinksDir() + ", then ttyS, ttyUSB, ttyACM)."
                                   : d.Problem);
        return;
    }
    // A COM name shows the device it maps to. Another name shows its final target, but only when
    // following its symlinks leads somewhere different.
    std::string intro = com ? unit.Port + " is " + *path + ". " : "";
    std::error_code ec;
    if (const auto device = std::filesystem::canonical(*path, ec); !com && !ec && device != *path)
        intro = unit.Port + " leads to " + device.string() + ". ";
    // Network ports are only looked up, never connected to, and skip the device checks below.
    if (IsNetworkTarget(*path)) {
        CheckNetworkPort(findings, item, intro, *path);
        return;
    }
    // A problem DescribePort already knows about is reported without trying the device.
    const TPortDescription d = DescribePort(map, unit.Port);
    if (!d.Problem.empty()) {
        findings.Problem(item, d.Problem);
        return;
    }
    int fd = -1;
    // The device is opened exclusively and closed right away. A failure goes to
    // DiagnoseOpenFailure with the port, its path, the links folder and the error number.
    if (const int err = SerialOs::OpenExclusive(*path, fd); err != 0) {
        findings.Problem(item, DiagnoseOpenFailure({unit.Port, *path, map.LinksDir(), {}, err}));
        return;
    }
    SerialOs::Close(fd);
    findings.Ok(item, intro + d.About + ". It opens." + SteadyNameAdvice(unit, *path, map));
}

// Answers the units only when the file was read and both the shared-port and gateway-unit checks
// passed. Otherwise it answers nullopt and CheckGatewaySetup skips the port checks. Only
// std::runtime_error is caught here; other exceptions go to the caller.
std::optional<std::vector<TInventoryUnit>> CheckInventory(TFindings& findings, const TGatewayConfig& config,
                                                          const TPortMap& map)
{
    const std::string item = "inventory " + config.Inventory;
    try {
        std::vector<TInventoryUnit> units = ReadInventory(config.Inventory);
        std::vector<std::string> keys;
        // keys is index-aligned with units. Each key is built with the same map the port checks
        // use, so two names for one device should compare equal in CheckSharedPorts.
        for (const auto& unit : units)
            keys.push_back(PortKey(unit.Port, map));
        CheckSharedPorts(units, keys);
        CheckGatewayUnits(config, units);
        findings.Ok(item, std::to_string(units.size()) + " unit(s)");
        return units;
    } catch (const std::runtime_error& e) {
        // Every bad line of the file, each on its own line.
        std::istringstream lines(e.what());
        const std::string named = config.Inventory + ": ";  // the item names the file already
        // With an inventory "units.txt", a message line starting with "units.txt: " loses that
        // prefix. Empty lines are dropped.
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                findings.Problem(item, line.rfind(named, 0) == 0 ? line.substr(named.size()) : line);
    }
    return std::nullopt;
}

// One connection with the gateway's address, user, password and TLS, under
// a client id of its own and a clean session: the running service keeps its
// connection and its session.
void CheckBroker(TFindings& findings, const TGatewayConfig& config, const std::string& password)
{
    // The URL is rebuilt from the parsed address only to name the item, so it always shows the
    // port in effect.
    const std::string url = std::string(config.Broker.Tls ? "mqtts://" : "mqtt://") + config.Broker.Host + ":" +
                            std::to_string(config.Broker.Port);
    const std::string item = "broker " + url;
    // The check starts from the service's own MQTT settings, so the address, credentials and TLS
    // match what the service would use, and then overrides only the fields below.
    TMqttSettings settings = TGateway::MqttSettingsFor(config, password);
    settings.ClientId = config.ClientId + "-check";
    settings.WillTopic.clear();
    settings.CleanSession = true;
    settings.FirstReconnectPause = settings.MaxReconnectPause = std::chrono::seconds(60);  // one try

    std::mutex mutex;
    std::condition_variable answered;
    std::optional<std::string> problem;
    bool connected = false;
    // Refused and Lost both go through fail. Only the first reason is kept, and every waiter is
    // woken.
    auto fail = [&](const std::string& why) {
        std::lock_guard lock(mutex);
        if (!problem)
            problem = why;
        answered.notify_all();
    };
    TMqttEvents events;
    // The callback's flag is ignored: any Connected counts.
    events.Connected = [&](bool) {
        std::lock_guard lock(mutex);
        connected = true;
        answered.notify_all();
    };
    events.Refused = fail;
    events.Lost = fail;
    // The link is declared after the mutex, condition variable and flags its callbacks capture by
    // reference, so it is destroyed before any of them.
    TMqttLink link(settings, events);
    std::string error;
    if (!link.Start(error)) {
        findings.Problem(item, error);
        return;
    }
    {
        std::unique_lock lock(mutex);
        // The predicate covers both spurious wakeups and an answer that arrived before the wait
        // began. The wait ends on the first of a connection, a problem, or kBrokerWait.
        answered.wait_for(lock, kBrokerWait, [&] { return connected || problem.has_value(); });
    }
    link.Stop("", "", 0);
    const std::string as = config.User.empty() ? "without a user name" : "as " + config.User;
    // A connection wins: if a problem such as Lost also arrived, the broker still counts as ok.
    if (connected)
        findings.Ok(item, "connected " + as + (config.Broker.Tls ? " over TLS" : "") + ", and disconnected");
    else if (problem)
        findings.Problem(item, *problem);
    else
        findings.Problem(item, "no answer within " + std::to_string(kBrokerWait.count()) + " s");
}

// "24h", "90m", "45s": as the key is written.
std::string IntervalText(std::chrono::seconds interval)
{
    // Days are used only above one day, so 86400 s gives "24h", 172800 s gives "2d", 5400 s gives
    // "90m" (not a whole hour) and 45 s gives "45s".
    const long long s = interval.count();
    if (s % 86400 == 0 && s > 86400)
        return std::to_string(s / 86400) + "d";
    for (const auto& [unit, seconds] : {std::pair{'h', 3600LL}, {'m', 60LL}})
        if (s % seconds == 0)
            return std::to_string(s / seconds) + unit;
    return std::to_string(s) + "s";
}

std::string ScheduleText(const TGatewayConfig& config)
{
    // Without times of day the schedule is interval based. With them, the next time is worked out
    // from now in local time.
    if (config.At.empty())
        return "every unit at start, then every " + IntervalText(config.Interval);
    const std::time_t next = NextTimeOfDay(config.At, std::time(nullptr));
    char text[32] = "";
    std::tm local{};
    // If the local time cannot be formed, text stays empty and the "next" part is left blank.
    if (localtime_r(&next, &local))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M %Z", &local);
    return "at " + TimesOfDayText(config.At) + " local time, next " + text +
           "; at start only the units never read out or that missed a time";
}

}  // namespace

int CheckGatewaySetup(const TGatewayConfig& config, const std::string& configFile, std::ostream& out,
                      const TPortMap& map)
{
    TFindings findings(out);
    findings.Ok("configuration", configFile.empty() ? "no file, the options alone" : configFile);
    findings.Ok("schedule", ScheduleText(config));
    // Port checks run only on an inventory that CheckInventory accepted, one unit after another.
    if (const auto units = CheckInventory(findings, config, map))
        for (const auto& unit : *units)
            CheckPort(findings, unit, map);

    // password stays empty when no password file is set. credentials turns false when the password
    // file or the CA file cannot be read.
    std::string password;
    bool credentials = true;
    if (!config.PasswordFile.empty()) {
        try {
            password = ReadPasswordFile(config.PasswordFile);
            findings.Ok("password file " + config.PasswordFile, "read");
        } catch (const EGatewayConfig& e) {
            findings.Problem("password file " + config.PasswordFile, e.what());
            credentials = false;
        }
    }
    if (!config.CaFile.empty()) {
        // The CA file is only opened to prove it is readable; its contents are not examined.
        if (std::ifstream(config.CaFile))
            findings.Ok("CA file " + config.CaFile, "read");
        else {
            findings.Problem("CA file " + config.CaFile, "cannot read the CA file '" + config.CaFile + "'");
            credentials = false;
        }
    }
    if (credentials)
        CheckBroker(findings, config, password);
    else
        findings.Problem("broker", "not tried: its password or CA file cannot be read");
    // Any single problem, including an unreadable file or a broker that did not answer, makes the
    // result kExitUsage.
    return findings.Bad() ? kExitUsage : 0;
}
