/*
 * Turns a port name into a key for the port beneath it: network addresses by lower-cased host and
 * port, COM names through the port map, other names as device paths.
 */
#include "fleet/PortKey.h"

#include <algorithm>
#include <filesystem>

namespace {

std::string NetworkKey(std::string_view address)
{
    address.remove_prefix(address.find("://") + 3);
    std::string key(address.substr(0, address.find('/')));
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return "net:" + key;
}

bool IsNetwork(std::string_view port) { return port.rfind("rfc2217://", 0) == 0 || port.rfind("tcp://", 0) == 0; }

std::string DeviceKey(const std::string& path)
{
    std::error_code error;
    const auto real = std::filesystem::canonical(path, error);
    return "dev:" + (error ? path : real.string());
}

}  // namespace

std::string PortKey(const std::string& port, const TPortMap& map)
{
    if (IsNetwork(port))
        return NetworkKey(port);
    if (port.rfind("COM", 0) == 0) {
        const auto device = map.DevicePath(port);
        if (!device)
            return "name:" + port;
        return IsNetwork(*device) ? NetworkKey(*device) : DeviceKey(*device);
    }
    return DeviceKey(port);
}
