/*
 * Builds the session that reads one unit over a port of its own. It opens the link, uploads with
 * progress passed to control, and lets a stop end both the protocol's pauses and the link. On
 * success it stamps the inventory's location and description into the record. map and the
 * separator are captured by value, so each call of the session works alone.
 */
#include "fleet/LinkSession.h"

#include <chrono>
#include <thread>

#include "unit/UnitLink.h"

namespace {

// The project information's limits, as typing in its dialog stops there.
constexpr std::size_t kLocationLimit = 70;
constexpr std::size_t kDescriptionLimit = 300;

// Cut at a character's start, so the record stays UTF-8.
std::string Cut(const std::string& text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    // A continuation byte at the cut moves it back to its lead byte. "aé" (61 C3 A9) cut at 2
    // bytes gives "a".
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
        --bytes;
    return text.substr(0, bytes);
}

}  // namespace

TSession LinkSession(std::shared_ptr<const TPortMap> map, std::string decimalSeparator)
{
    return [map, decimalSeparator](const TInventoryUnit& unit, TSessionControl& control) {
        TSessionResult result;
        TCommPort port(map);
        SetUnitLineSettings(port);
        // The protocol's pauses, cut short by a stop.
        TUnitLink link(port, [&control](unsigned ms) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            // The pause is slept in slices of at most 5 ms, so a stop ends it within a slice.
            while (!control.StopRequested() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    end - std::chrono::steady_clock::now(), std::chrono::milliseconds(5)));
        });
        // The hook holds link by reference, so it is cleared on both paths before link goes out of
        // scope.
        control.SetStopHook([&link] { link.RequestStop(); });
        TDcb dcb{};
        if (auto error = link.Open(unit.Port, dcb)) {
            control.SetStopHook({});
            result.Error = *error;
            return result;
        }
        bool answered = false;
        const auto failure = link.Upload(
            result.Data,
            [&](int percent, const std::string& step) {
                // Past the check the unit has answered.
                answered = answered || (percent > 0 && step != "com_check");
                control.Progress(percent, step);
            },
            decimalSeparator);
        control.SetStopHook({});
        result.Answered = answered;
        if (failure) {
            result.Error = *failure;
            return result;
        }
        result.Succeeded = true;
        result.Data.Location = Cut(unit.Location, kLocationLimit);
        result.Data.Description = Cut(unit.Description, kDescriptionLimit);
        // Both fields are marked as set in the record.
        result.Data.Reached.Location = result.Data.Reached.Description = true;
        return result;
    };
}
