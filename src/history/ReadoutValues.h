#pragma once
// The values of one read-out that the history queries and the trends use,
// taken from the record once when it is stored.

#include <array>
#include <cstdint>
#include <string>

#include "unit/UnitData.h"

struct TReadoutValues {
    // The counters as numbers; a text that is no number counts 0.
    std::int64_t Cycles = 0;
    std::int64_t OverrunsFrw = 0;
    std::int64_t OverrunsBkw = 0;
    std::int64_t Aborts = 0;
    double LockAngle = 0;
    std::string Firmware;
    std::string Function;
    // Bit i is lamp i of LampFields().
    std::uint32_t Lamps = 0;
    std::array<std::array<double, AngleRowCount>, AngleListCount> Angles{};
    std::array<std::int32_t, CycleSlotCount> CycleCounts{};

    bool Lamp(int index) const { return (Lamps >> index) & 1u; }
    const std::array<double, AngleRowCount>& StopFrw() const { return Angles[alStopFrw]; }
    const std::array<double, AngleRowCount>& StopBkw() const { return Angles[alStopBkw]; }
    const std::array<double, AngleRowCount>& BrakeFrw() const { return Angles[alBrakeFrw]; }
    const std::array<double, AngleRowCount>& BrakeBkw() const { return Angles[alBrakeBkw]; }
};

TReadoutValues ValuesOf(const TUnitData& data);

// The firmware text without the apostrophe a data file puts before it.
std::string FirmwareText(const std::string& text);

// The name the history keeps a unit under: its location, trimmed; an empty
// location or the Project Information dialog's initial "-.-" is "(no location)".
inline constexpr const char* NoLocation = "(no location)";
std::string UnitNameOf(const std::string& location);
