#pragma once
// Every topic the gateway publishes or listens to, built from the one prefix:
//   PREFIX/gateway/state
//   PREFIX/UNIT/readout, /health, /availability, /angle
//   PREFIX/UNIT/set/readout (a command)
// Names and the prefix are judged by libmosquitto's own checks, and a
// command's topic by its own matcher, so the gateway takes exactly what the
// broker would.

#include <optional>
#include <string>

class TGatewayTopics {
public:
    enum class TLeaf { Readout, Health, Availability, Angle };

    explicit TGatewayTopics(std::string prefix);

    std::string Unit(const std::string& unit, TLeaf leaf) const;
    // Retained online/offline, and the last will.
    std::string State() const;
    // The subscription for every unit's command.
    std::string CommandFilter() const;
    // The unit a command names, when `topic` matches CommandFilter.
    std::optional<std::string> CommandUnit(const std::string& topic) const;

    // Why `name` cannot be a unit's topic level under this prefix; empty
    // when it can.
    std::string NameProblem(const std::string& name) const;
    // Why the prefix cannot begin a topic; empty when it can.
    std::string PrefixProblem() const;

private:
    std::string prefix_;
};
