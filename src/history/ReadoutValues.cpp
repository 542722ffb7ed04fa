/*
 * Turns a unit's read-out record, whose fields are texts, into the numbers and texts the history
 * stores. Counters are clamped to a non-negative 64-bit range, the lock angle is read as a number,
 * the firmware loses its leading apostrophe, and the lamps are packed into a bit mask. UnitNameOf
 * gives the name a unit is filed under.
 */
#include "history/ReadoutValues.h"

#include <cmath>

#include "common/Numbers.h"

namespace {

// Counters can exceed 32 bits on a long-lived unit; read them whole.
std::int64_t CounterOf(const std::string& text)
{
    const double value = ReadNumber(text);
    // NaN, infinities, zero and negative readings all count 0.
    if (!std::isfinite(value) || value <= 0)
        return 0;
    // A larger double would overflow the cast to int64 (whose limit is about 9.22e18), so it is
    // held at 9e18; a reading of 1e19, for example, is stored as 9'000'000'000'000'000'000.
    if (value >= 9.0e18)
        return 9'000'000'000'000'000'000;
    return static_cast<std::int64_t>(value);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::string FirmwareText(const std::string& text)
{
    return !text.empty() && text.front() == '\'' ? text.substr(1) : text;
}

TReadoutValues ValuesOf(const TUnitData& data)
{
    TReadoutValues v;
    v.Cycles = CounterOf(data.edtCntCycles);
    v.OverrunsFrw = CounterOf(data.edtCntOverrunFrw);
    v.OverrunsBkw = CounterOf(data.edtCntOverrunBkw);
    v.Aborts = CounterOf(data.edtCntAborted);
    v.LockAngle = ReadNumber(data.edtLockAngle);
    v.Firmware = FirmwareText(data.edtFirmwareRev);
    v.Function = data.edtFunction;
    const auto& lamps = LampFields();
    for (std::size_t i = 0; i < lamps.size(); ++i)
        if (data.*(lamps[i].Member))
            v.Lamps |= 1u << i;
    v.Angles = data.Angles;
    v.CycleCounts = data.CycleCounts;
    return v;
}

std::string UnitNameOf(const std::string& location)
{
    std::size_t begin = 0, end = location.size();
    while (begin < end && IsBlank(location[begin]))
        ++begin;
    while (end > begin && IsBlank(location[end - 1]))
        --end;
    const std::string trimmed = location.substr(begin, end - begin);
    if (trimmed.empty() || trimmed == "-.-")
        return NoLocation;
    return trimmed;
}
