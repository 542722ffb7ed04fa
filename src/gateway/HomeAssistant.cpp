#include "gateway/HomeAssistant.h"

#include <cstdint>
#include <cstdio>

#include "common/ProgramInfo.h"
#include "publish/UnitJson.h"

namespace {

using TLeaf = TGatewayTopics::TLeaf;

// One entity of the device. `Leaf` is the topic it reads (none for the
// button); `Template` picks its value from that payload by the keys
// GatewayJson writes; `Extra` is the rest of its fields, as JSON members.
struct TComponent {
    const char* Id;
    const char* Platform;
    const char* Name;
    bool HasState;
    TLeaf Leaf;
    const char* Template;
    const char* Extra;
};

constexpr char kAngle[] = R"("unit_of_measurement":"°","state_class":"measurement","suggested_display_precision":2)";
constexpr char kCounter[] = R"("state_class":"total_increasing")";

constexpr TComponent kComponents[] = {
    {"health", "sensor", "Health", true, TLeaf::Health, "{{ value_json.health }}",
     R"("device_class":"enum","options":["pass","warn","alarm"])"},
    {"problem", "binary_sensor", "Problem", true, TLeaf::Health, "{{ 'OFF' if value_json.health == 'pass' else 'ON' }}",
     R"("device_class":"problem")"},
    {"connectivity", "binary_sensor", "Connectivity", true, TLeaf::Availability, nullptr,
     R"("payload_on":"online","payload_off":"offline","device_class":"connectivity","entity_category":"diagnostic")"},
    {"stop_angle_mean_forward", "sensor", "Stop angle mean forward", true, TLeaf::Readout,
     "{{ value_json.means.stop_angles_forward }}", kAngle},
    {"stop_angle_mean_backward", "sensor", "Stop angle mean backward", true, TLeaf::Readout,
     "{{ value_json.means.stop_angles_backward }}", kAngle},
    {"brake_angle_mean_forward", "sensor", "Brake angle mean forward", true, TLeaf::Readout,
     "{{ value_json.means.brake_angles_forward }}", kAngle},
    {"brake_angle_mean_backward", "sensor", "Brake angle mean backward", true, TLeaf::Readout,
     "{{ value_json.means.brake_angles_backward }}", kAngle},
    {"cycles", "sensor", "Cycles", true, TLeaf::Readout, "{{ value_json.readout.fields.cycles.value }}", kCounter},
    {"overruns_forward", "sensor", "Overruns forward", true, TLeaf::Readout,
     "{{ value_json.readout.fields.overruns_forward.value }}", kCounter},
    {"overruns_backward", "sensor", "Overruns backward", true, TLeaf::Readout,
     "{{ value_json.readout.fields.overruns_backward.value }}", kCounter},
    {"last_readout", "sensor", "Last read-out", true, TLeaf::Readout, "{{ value_json.finished }}",
     R"("device_class":"timestamp","entity_category":"diagnostic")"},
    {"readout_now", "button", "Read out now", false, TLeaf::Readout, nullptr, R"("payload_press":"readout")"},
};

// FNV-1a: short, stable across runs and builds.
std::uint32_t Hash(const std::string& text)
{
    std::uint32_t h = 2166136261u;
    for (const unsigned char c : text)
        h = (h ^ c) * 16777619u;
    return h;
}

// An entity id's object part: lower-case letters, digits and single '_',
// neither first nor last.
std::string Slug(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (keep)
            out += c;
        else if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    while (!out.empty() && out.back() == '_')
        out.pop_back();
    return out;
}

}  // namespace

THomeAssistant::THomeAssistant(std::string discoveryPrefix, std::string gatewayPrefix)
    : discovery_(std::move(discoveryPrefix)), topics_(gatewayPrefix), gatewayPrefix_(std::move(gatewayPrefix))
{}

std::string THomeAssistant::StatusTopic() const { return discovery_ + "/status"; }

std::string THomeAssistant::ObjectId(const std::string& unit) const
{
    // The prefix's levels become words; a name that is no entity id as it
    // stands gets the hash of prefix and name, so that "Press 1" and
    // "press_1" stay two devices.
    const std::string slug = Slug(gatewayPrefix_ + "_" + unit);
    if (Slug(unit) == unit)
        return slug;
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08x", static_cast<unsigned>(Hash(gatewayPrefix_ + "/" + unit)));
    return slug + "_" + hash;
}

std::string THomeAssistant::ConfigTopic(const std::string& unit) const
{
    return discovery_ + "/device/" + ObjectId(unit) + "/config";
}

std::string THomeAssistant::DeviceId(const std::string& unit) const { return gatewayPrefix_ + "/" + unit; }

std::string THomeAssistant::Config(const THaUnit& unit) const
{
    const std::string object = ObjectId(unit.Name);
    std::string out = "{\"dev\":{\"identifiers\":[" + JsonQuoted(DeviceId(unit.Name)) +
                      "],\"name\":" + JsonQuoted(unit.Location.empty() ? unit.Name : unit.Location);
    if (!unit.Firmware.empty())
        out += ",\"sw_version\":" + JsonQuoted(unit.Firmware);
    out += "},\"o\":{\"name\":\"quadrelix-gateway\",\"sw_version\":" + JsonQuoted(kQuadrelixVersion) + "}";
    // The gateway's own state is every entity's availability: while it is
    // away nothing is current. The unit's reachability is an entity of its own.
    out += ",\"availability\":[{\"topic\":" + JsonQuoted(topics_.State()) +
           ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\"}],\"qos\":1,\"cmps\":{";
    bool first = true;
    for (const TComponent& c : kComponents) {
        out += std::string(first ? "" : ",") + "\"" + c.Id + "\":{\"p\":\"" + c.Platform + "\",\"name\":\"" + c.Name +
               "\",\"unique_id\":\"" + object + "_" + c.Id + "\",\"default_entity_id\":\"" + c.Platform + "." + object +
               "_" + c.Id + "\"";
        first = false;
        if (c.HasState) {
            const std::string topic = JsonQuoted(topics_.Unit(unit.Name, c.Leaf));
            out += ",\"state_topic\":" + topic;
            if (c.Template != nullptr)
                out += ",\"value_template\":" + JsonQuoted(c.Template);
            if (c.Leaf == TLeaf::Health && std::string(c.Platform) == "sensor")
                out += ",\"json_attributes_topic\":" + topic;  // the reasons, with the read-out's id
        } else {
            out += ",\"command_topic\":" + JsonQuoted(topics_.Command(unit.Name)) + ",\"retain\":false";
        }
        out += std::string(",") + c.Extra + "}";
    }
    return out + "}}";
}
