#include "gateway/GatewayTopics.h"

#include <mosquitto.h>

namespace {

constexpr char kGatewayLevel[] = "gateway";
constexpr char kCommandLeaf[] = "set/readout";

const char* LeafName(TGatewayTopics::TLeaf leaf)
{
    switch (leaf) {
    case TGatewayTopics::TLeaf::Readout: return "readout";
    case TGatewayTopics::TLeaf::Health: return "health";
    case TGatewayTopics::TLeaf::Availability: return "availability";
    case TGatewayTopics::TLeaf::Angle: return "angle";
    }
    return "";
}

// libmosquitto's check for a topic one publishes to (wildcards, length),
// and its UTF-8 check (which also refuses control characters): what the
// broker would refuse is refused before anything connects.
std::string PublishProblem(const std::string& text)
{
    if (mosquitto_pub_topic_check2(text.c_str(), text.size()) != MOSQ_ERR_SUCCESS)
        return "MQTT wildcards + and # are not allowed, nor a topic over 65535 bytes";
    if (mosquitto_validate_utf8(text.c_str(), static_cast<int>(text.size())) != MOSQ_ERR_SUCCESS)
        return "it is not valid UTF-8 or holds a control character";
    return {};
}

}  // namespace

TGatewayTopics::TGatewayTopics(std::string prefix) : prefix_(std::move(prefix)) {}

std::string TGatewayTopics::Unit(const std::string& unit, TLeaf leaf) const
{
    return prefix_ + "/" + unit + "/" + LeafName(leaf);
}

std::string TGatewayTopics::State() const { return prefix_ + "/" + kGatewayLevel + "/state"; }

std::string TGatewayTopics::CommandFilter() const { return prefix_ + "/+/" + kCommandLeaf; }

std::optional<std::string> TGatewayTopics::CommandUnit(const std::string& topic) const
{
    bool matches = false;
    if (mosquitto_topic_matches_sub(CommandFilter().c_str(), topic.c_str(), &matches) != MOSQ_ERR_SUCCESS || !matches)
        return std::nullopt;
    // It matched, so the unit is the one level between the prefix and the leaf.
    const std::size_t start = prefix_.size() + 1;
    return topic.substr(start, topic.size() - start - (sizeof kCommandLeaf - 1) - 1);
}

std::string TGatewayTopics::NameProblem(const std::string& name) const
{
    if (name.empty())
        return "an empty topic level is not allowed";
    if (name.find('/') != std::string::npos)
        return "'/' would split it into two topic levels";
    if (name == kGatewayLevel)
        return "'gateway' is the gateway's own topic level";
    // The longest topic it makes, whole: the prefix has passed already.
    return PublishProblem(Unit(name, TLeaf::Availability));
}

std::string TGatewayTopics::PrefixProblem() const
{
    if (!prefix_.empty() && prefix_.front() == '$')
        return "topics that start with '$' are the broker's own";
    if (std::string why = PublishProblem(prefix_); !why.empty())
        return why;
    if (mosquitto_sub_topic_check(CommandFilter().c_str()) != MOSQ_ERR_SUCCESS)
        return "it makes no valid subscription for the commands";
    return {};
}
