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
// The health (quadrelix_unit_health and its _info) only when the read-out
// was kept in the history and judged: it is the history's verdict, passed
// in with the outcome, never judged here.
//
// Each file is all Prometheus sees of a unit, so what tells a run of
// failures or a unit left unread is carried from the unit's previous file:
// quadrelix_readout_consecutive_failures and
// quadrelix_readout_last_success_timestamp_seconds.

#include <optional>
#include <string>
#include <string_view>

#include "publish/ReadoutOutcome.h"

// What a unit's metrics carry over from its previous file.
struct TMetricsCarry {
    int FailuresInRow = 0;
    std::optional<double> LastSuccess;  // seconds since the epoch
};

// The carry of the unit's previous file; a file that is not ours, or
// damaged, carries nothing (a count never below 0, a time only when finite).
TMetricsCarry CarryOfMetrics(std::string_view previous);

std::string UnitMetricsText(const TReadoutOutcome& outcome, const TMetricsCarry& before = {});

// The unit's metrics written whole to path, carrying from the file there
// before (none, or unreadable: nothing carried). Throws EWholeFile.
void WriteUnitMetrics(const std::string& path, const TReadoutOutcome& outcome);

// A label value in the text format: valid UTF-8, with backslash, double
// quote and line feed escaped.
std::string EscapeLabelValue(std::string_view value);
