#pragma once
// summary.csv: one row per unit of an inventory, in its order, separated by
// ";" as the data files are: name, port, outcome, failure kind, reason,
// tries, seconds, firmware, cycles, health (the history's verdict after the
// read-out; empty when it was not kept).

#include <string>
#include <vector>

#include "publish/ReadoutOutcome.h"

std::string SummaryCsv(const std::vector<TReadoutOutcome>& outcomes);

// The reason as an operator reads it: the system's message, then what we
// know beneath it ("Cannot open COM-Port! 127.0.0.1:4001 refused ...").
std::string FailureText(const TReadoutOutcome& outcome);
