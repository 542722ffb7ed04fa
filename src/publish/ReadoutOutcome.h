#pragma once
// How one unit's read-out ended, as the machine-readable outputs report it:
// for a single read-out and for each unit of an inventory.

#include <chrono>
#include <string>

#include "unit/UnitData.h"
#include "unit/UnitError.h"

struct TReadoutOutcome {
    std::string Name;      // the inventory's name; the port for a single read-out
    std::string Port;      // as given: "COM3", a device path, a network address
    std::string Location;  // the label value when there is no record
    bool Succeeded = false;
    TUnitError Error;      // meaningful only when the read-out failed
    int Tries = 0;
    double Seconds = 0;    // from the first try's start to the end
    std::chrono::system_clock::time_point Finished{};
    TUnitData Data;        // meaningful only when the read-out succeeded
};

// A stable name of an error's kind for machines: "CannotOpenPort".
const char* KindName(TUnitErrorKind kind);
