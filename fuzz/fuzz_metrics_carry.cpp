// A unit's previous metrics file, read for what carries over to the next:
// whatever lies in the textfile folder under the unit's name. The carry is
// always a sane count and a finite time, and a file written with it carries
// it on: one more failure, the same last success.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "publish/UnitMetrics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TMetricsCarry carry = CarryOfMetrics(std::string_view(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(carry.FailuresInRow >= 0 && carry.FailuresInRow < 1000000);
    FUZZ_CHECK(!carry.LastSuccess || std::isfinite(*carry.LastSuccess));

    TReadoutOutcome failed;
    failed.Name = "unit";
    failed.Failure = TFailureKind::NoAnswer;
    const TMetricsCarry next = CarryOfMetrics(UnitMetricsText(failed, carry));
    FUZZ_CHECK(next.FailuresInRow == (carry.FailuresInRow + 1 < 1000000 ? carry.FailuresInRow + 1 : 0));
    FUZZ_CHECK(next.LastSuccess == carry.LastSuccess);
    return 0;
}
