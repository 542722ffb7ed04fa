// quadrelix-gateway: reads out the units of an inventory on a schedule and
// publishes them over MQTT. See quadrelix-gateway(1).
#include <algorithm>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "common/ProgramInfo.h"
#include "common/StopSignals.h"
#include "fleet/Inventory.h"
#include "fleet/PortKey.h"
#include "gateway/Gateway.h"
#include "gateway/GatewayCheck.h"
#include "gateway/HistoryKeeper.h"
#include "gateway/LinkReader.h"
#include "history/Forwarder.h"
#include "history/PgDatabase.h"
#include "print/DataFileNow.h"
#include "print/GeneralNumberText.h"
#include "gateway/Notify.h"

namespace {

constexpr char kProgram[] = "quadrelix-gateway";

int Refuse(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, message.c_str(), kProgram);
    return 2;
}

// --test-notify: a made-up change sent to one receiver now, and its answer.
int TestNotify(const TGatewayConfig& config, const std::string& name)
{
    const auto r = std::find_if(config.Notify.begin(), config.Notify.end(),
                                [&](const TNotifyReceiver& x) { return x.Name == name; });
    THealthEvent e;
    e.Unit = {"test", true};
    e.From = THealthLevel::Pass;
    e.To = THealthLevel::Warn;
    e.Reasons = {"a test message from quadrelix-gateway on " + ThisHost() + "; no unit changed its health"};
    e.At = static_cast<std::int64_t>(std::time(nullptr));
    const TNotifyAnswer answer = SendNotification(*r, e, config.WebUrl);
    std::printf("%s (%s %s): %s: %s\n", name.c_str(), KindName(r->Kind), r->Target.c_str(),
                answer.Ok ? "taken" : "not taken", answer.Text.c_str());
    return answer.Ok ? 0 : 1;
}

// The inventory, its units checked, and the broker's password: what the
// configuration names must be there before anything starts. nullopt after
// saying why not.
struct TStartup {
    std::vector<TInventoryUnit> Units;
    std::string Password;
};

std::optional<TStartup> ReadStartup(const TGatewayConfig& config, int& refused)
{
    TStartup s;
    try {
        s.Units = ReadInventory(config.Inventory);
        std::vector<std::string> keys;
        const TPortMap map;
        for (const auto& unit : s.Units)
            keys.push_back(PortKey(unit.Port, map));
        CheckSharedPorts(s.Units, keys);
        CheckGatewayUnits(config, s.Units);
        if (!config.PasswordFile.empty())
            s.Password = ReadPasswordFile(config.PasswordFile);
        if (!config.CaFile.empty() && !std::ifstream(config.CaFile))
            throw EGatewayConfig("cannot read the CA file '" + config.CaFile + "'");
    } catch (const EInventory& e) {
        std::fprintf(stderr, "%sTry '%s --help'.\n", InventoryRefusal(kProgram, config.Inventory, e).c_str(), kProgram);
        refused = 2;
        return std::nullopt;
    } catch (const EGatewayConfig& e) {
        refused = Refuse(e.what());
        return std::nullopt;
    }
    return s;
}

// When each unit by its name was last read out, for read-outs at times of
// day. A history that cannot be listed leaves it empty: every unit is read.
std::map<std::string, std::int64_t> LastReadouts(IHistoryStore& history)
{
    std::map<std::string, std::int64_t> last;
    try {
        for (const auto& unit : history.Units())
            if (unit.Unit.Named)
                last[unit.Unit.Name] = unit.Last;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: cannot list the history's units, so every unit is read out now: %s\n", kProgram,
                     e.what());
    }
    return last;
}

// Reads out and publishes until a stop signal; the history kept locally
// first, forwarded to the plant's server when one is set.
int Serve(const TGatewayConfig& config, TStartup startup)
{
    std::mutex logMutex;
    auto log = [&logMutex](const std::string& line) {
        std::lock_guard lock(logMutex);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    };

    // `database` names the plant's server or, as before servers came, the
    // local file; the history is kept locally first either way.
    const bool server = IsServerDatabase(config.Database);
    const std::string database = config.Database.empty() || server ? DefaultHistoryPath() : config.Database;
    const std::string plant = server ? config.Database : DatabaseSetting();
    std::unique_ptr<IHistoryStore> history;
    std::unique_ptr<TOutbox> outbox;
    std::unique_ptr<TNotifier> notifier;
    try {
        history = OpenHistoryStore(database);
        outbox = std::make_unique<TOutbox>(*history);  // one connection: one transaction for both
        if (!config.Notify.empty())
            notifier = std::make_unique<TNotifier>(history->Database(), database, config, log);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        return 1;
    }

    auto map = std::make_shared<const TPortMap>();
    std::vector<std::string> keys;
    for (const auto& unit : startup.Units)
        keys.push_back(PortKey(unit.Port, *map));
    TLinkReader reader(map, DecimalSeparator());
    THistoryKeeper keeper(*history, [](const TUnitData& data) { return DataFileOf(data); });
    log("history and outbox in " + database +
        (outbox->PendingCount() > 0 ? "; " + std::to_string(outbox->PendingCount()) + " message(s) wait from before"
                                    : ""));

    std::unique_ptr<TBackgroundForwarder> forwarder;
    if (!plant.empty()) {
        log("forwarding the history to the server " + ServerNameOf(plant));
        forwarder = std::make_unique<TBackgroundForwarder>(database, plant, log);
    }

    std::atomic<bool> stop{false};
    TStopSignals stops([&stop] { stop = true; });
    TGateway gateway(config, std::move(startup.Units), std::move(keys), reader, keeper, *outbox,
                     TGateway::MqttSettingsFor(config, startup.Password), log);
    gateway.SetNotifier(notifier.get());
    if (!config.At.empty())
        gateway.SetLastReadouts(LastReadouts(*history));
    return gateway.Run(stop);
}

}  // namespace

int main(int argc, char** argv)
{
    // Dates follow the user's locale; numbers never do (they are written
    // without the process locale throughout; the data file's date and
    // decimal separator come from Qt's locale, as the desktop's do).
    std::setlocale(LC_TIME, "");
    // A broker or a serial server that drops the connection must not end us.
    std::signal(SIGPIPE, SIG_IGN);

    TGatewayCommand command;
    try {
        command = ParseGatewayArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EGatewayConfig& e) {
        // --check says everything on standard output, this too.
        if (std::find(argv + 1, argv + argc, std::string("--check")) != argv + argc)
            std::printf("configuration: problem: %s\n", e.what());
        return Refuse(e.what());
    }
    if (command.Mode == TGatewayCommand::TMode::Check)
        return CheckGatewaySetup(command.Config, command.ConfigFile, std::cout);
    if (command.Mode == TGatewayCommand::TMode::Help) {
        std::fputs(GatewayHelpText().c_str(), stdout);
        return 0;
    }
    if (command.Mode == TGatewayCommand::TMode::Version) {
        std::printf("%s %s\n", kProgram, kQuadrelixVersion);
        return 0;
    }
    if (command.Mode == TGatewayCommand::TMode::TestNotify)
        return TestNotify(command.Config, command.TestNotify);
    int refused = 0;
    auto startup = ReadStartup(command.Config, refused);
    if (!startup)
        return refused;
    return Serve(command.Config, std::move(*startup));
}
