#pragma once
// quadrelix-readout --watch: the live angle as lines "time;angle" on
// standard output, one per measurement, as the Measurement window takes it.

#include <functional>
#include <string>

#include "unit/UnitLink.h"

// Opens the port, has the unit answer the check, then measures every
// UnitWaits.MeasureEveryMs until the seconds are up or a stop comes; the port
// is closed on every way out. fail prints an error and answers its exit code.
int WatchAngle(TUnitLink& link, const std::string& portName, TDcb& dcb, double seconds,
               const std::function<int(const TUnitError&)>& fail);

// Local time to the millisecond with its offset from UTC, as ISO 8601 has it:
// 2026-12-12T14:05:09.125+01:00. Independent of the user's locale.
std::string IsoTimeNow();
