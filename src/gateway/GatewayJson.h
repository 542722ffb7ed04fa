#pragma once
// The messages' payloads as compact JSON: one message, one line, no line
// end, as MQTT tools show and scripts split them. Numbers are written without
// the process locale, so a German locale cannot turn a point into a comma.

#include <cstdint>
#include <string>
#include <vector>

#include "publish/ReadoutOutcome.h"

// The read-out's JSON as quadrelix-readout --format json writes a unit's
// outcome (the same keys, on one line), with the read-out's id in the
// outbox's database in front: a consumer drops a repeat by it. A read-out
// that succeeded ends with "means", each angle list's mean in degrees.
std::string ReadoutMessage(const TReadoutOutcome& outcome, std::int64_t readoutId);

struct THealthVerdict {
    std::string Level;  // "pass", "warn", "alarm"
    std::vector<std::string> Reasons;
    std::int64_t EventId = 0;  // the health event this read-out wrote; 0: none
};

std::string HealthMessage(const THealthVerdict& verdict, const std::string& unit, std::int64_t readoutId);

// UTC as 2026-12-12T19:30:00.123Z.
std::string IsoTime(std::int64_t unixMs);
