#pragma once
// Home Assistant's MQTT discovery: each unit announced as one device with its
// components, in the per-device form (one retained message on
// DISCOVERY/device/OBJECT/config). The components read the payloads the
// gateway publishes anyway (readout, health, availability) and press the
// existing read-out command; nothing is published for Home Assistant alone
// but the configuration.

#include <string>

#include "gateway/GatewayTopics.h"

struct THaUnit {
    std::string Name;      // the inventory's name, the unit's topic level
    std::string Location;  // the inventory's location; the device's name when set
    std::string Firmware;  // the last read-out's firmware revision; empty until one succeeded
};

class THomeAssistant {
public:
    THomeAssistant(std::string discoveryPrefix, std::string gatewayPrefix);

    // Home Assistant's birth and last will: "online" asks for every
    // configuration again.
    std::string StatusTopic() const;

    // The object id of a unit: the prefix and the name as lower-case words
    // joined by '_', which Home Assistant takes in a topic and in an entity
    // id alike; a name that had to be changed gets a hash of itself, so
    // that distinct names stay distinct.
    std::string ObjectId(const std::string& unit) const;
    std::string ConfigTopic(const std::string& unit) const;
    // The device's identifier: the unit's key under the gateway's prefix.
    std::string DeviceId(const std::string& unit) const;

    // The retained configuration, one line of JSON.
    std::string Config(const THaUnit& unit) const;

private:
    std::string discovery_;
    TGatewayTopics topics_;
    std::string gatewayPrefix_;
};
