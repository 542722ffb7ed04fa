#pragma once
// The read-out in the Prometheus text format, one file per unit for
// node-exporter's textfile collector. Names carry the prefix quadrelix_ and
// base units; counters end in _total; every sample has the labels unit and
// location, the per-direction ones direction as well. Lamps and the unit's
// word fields are labelled by their stable keys (UnitData.h's tables); the
// cycle-time slots form the histogram quadrelix_cycle_duration_seconds.
//
// quadrelix_readout_success and quadrelix_readout_timestamp_seconds are
// always there; the unit's values only when the read-out succeeded, and
// each only when the record holds it (a field the upload reached, a number
// where a number is shown), so a failed read-out leaves no stale values.

#include <string>
#include <string_view>

#include "publish/ReadoutOutcome.h"

std::string UnitMetricsText(const TReadoutOutcome& outcome);

// A label value in the text format: valid UTF-8, with backslash, double
// quote and line feed escaped.
std::string EscapeLabelValue(std::string_view value);
