// The gateway's configuration file: any text is either refused with a reason
// that names the file and its line, or gives settings within their bounds;
// written out again as "key = value" lines, those settings read back the
// same.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "gateway/GatewayConfig.h"

namespace {

std::string BrokerText(const TBrokerAddress& b)
{
    // Brackets where the host holds no "]" (an IPv6 address, or a host that
    // begins with "["); a host with "]" came without them.
    const bool brackets = b.Host.find(']') == std::string::npos;
    const std::string host = brackets ? "[" + b.Host + "]" : b.Host;
    return (b.Tls ? "mqtts://" : "mqtt://") + host + ":" + std::to_string(b.Port);
}

// Writes each setting as one "key = value" line. Watch names are joined with commas, which the
// check at 119 keeps out of any name, so the join splits back into the same list. The interval is
// written in seconds with an "s" suffix.
std::string ConfigText(const TGatewayConfig& c)
{
    std::string watch;
    for (const std::string& name : c.Watch)
        watch += (watch.empty() ? "" : ",") + name;
    std::string text = "broker = " + BrokerText(c.Broker) + "\nclient-id = " + c.ClientId + "\nuser = " + c.User +
                       "\npassword-file = " + c.PasswordFile + "\nca-file = " + c.CaFile + "\nprefix = " + c.Prefix +
                       "\ninterval = " + std::to_string(c.Interval.count()) + "s\nwatch = " + watch + "\n";
    // Optional keys are left out when empty or zero, so for them Same relies on the fresh config
    // at 122 already holding those same values.
    if (!c.Inventory.empty())
        text += "inventory = " + c.Inventory + "\n";
    if (!c.Database.empty())
        text += "database = " + c.Database + "\n";
    if (c.Parallel != 0)
        text += "parallel = " + std::to_string(c.Parallel) + "\n";
    if (!c.At.empty())
        text += "at = " + TimesOfDayText(c.At) + "\n";
    return text;
}

// Compares, field by field, each setting that ConfigText writes out.
bool Same(const TGatewayConfig& a, const TGatewayConfig& b)
{
    return a.Broker.Tls == b.Broker.Tls && a.Broker.Host == b.Broker.Host && a.Broker.Port == b.Broker.Port &&
           a.ClientId == b.ClientId && a.User == b.User && a.PasswordFile == b.PasswordFile && a.CaFile == b.CaFile &&
           a.Prefix == b.Prefix && a.Inventory == b.Inventory && a.Interval == b.Interval && a.Watch == b.Watch &&
           a.Parallel == b.Parallel && a.Database == b.Database && a.At == b.At;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TGatewayConfig config;
    try {
        // The file name given here must lead the refusal's message, which is checked at 108.
        ApplyConfigText(config, text, "gw.conf");
    } catch (const EGatewayConfig& e) {
        // rfind at position 0 is a prefix test: it matches only at the start of the message.
        FUZZ_CHECK(std::string(e.what()).rfind("gw.conf:", 0) == 0);
        return 0;
    }
    FUZZ_CHECK(config.Broker.Port >= 1 && config.Broker.Port <= 65535 && !config.Broker.Host.empty());
    // The upper bound is 366 days: 366 * 86400 = 31,622,400 seconds.
    FUZZ_CHECK(config.Interval.count() > 0 && config.Interval.count() <= 366 * 86400);
    FUZZ_CHECK(config.Parallel >= 0 && config.Parallel <= kMaxParallel);
    FUZZ_CHECK(!config.Prefix.empty() && config.Prefix.find_first_of("+#") == std::string::npos);
    FUZZ_CHECK(!config.ClientId.empty());
    // Each time must be a valid clock time and strictly later than the one before, so the list is
    // sorted and holds no duplicate.
    for (std::size_t i = 0; i < config.At.size(); ++i)
        FUZZ_CHECK(config.At[i].Hour >= 0 && config.At[i].Hour <= 23 && config.At[i].Minute >= 0 &&
                   config.At[i].Minute <= 59 && (i == 0 || config.At[i - 1] < config.At[i]));
    for (const std::string& name : config.Watch)
        FUZZ_CHECK(!name.empty() && name.find(',') == std::string::npos);

    TGatewayConfig again;
    // No try here: a refusal of the rewritten text escapes the fuzzer as an uncaught exception and
    // ends the run as a failure.
    ApplyConfigText(again, ConfigText(config), "again.conf");
    FUZZ_CHECK(Same(again, config));
    return 0;
}
