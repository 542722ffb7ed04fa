#include "readout/Watch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "common/Numbers.h"
#include "readout/Messages.h"
#include "unit/SystemTexts.h"
#include "unit/UnitWaits.h"

std::string IsoTimeNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char date[32], zone[8];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);  // +0100
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03ld%.3s:%.2s", date, now.tv_nsec / 1000000, zone, zone + 3);
    return text;
}

namespace {

using Clock = std::chrono::steady_clock;

// Sleeps until the moment, the end of the watch or a stop, whichever is first.
void SleepUntil(const TUnitLink& link, Clock::time_point until)
{
    while (!link.StopRequested()) {
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero())
            return;
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(10)));
    }
}

// One line; false (with errno) when standard output takes it no more.
bool PrintAngle(double degrees)
{
    const std::string line = IsoTimeNow() + ";" + FormatFixed(degrees, 1) + "\n";
    return std::fputs(line.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
}

// The measurements until the end; a tick the unit does not answer is skipped
// as the window skips it.
int Measure(TUnitLink& link, double seconds, const std::function<int(const TUnitError&)>& fail)
{
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    auto next = start;
    while (Clock::now() < end && !link.StopRequested()) {
        double degrees = 0;
        const TLinkResult failed = link.ReadAngle(degrees);
        if (failed && failed->Kind != TUnitErrorKind::UploadError)
            return fail(*failed);
        if (!failed && !PrintAngle(degrees)) {
            const int error = errno;
            PrintError(SystemText::CannotWriteFile, std::string("standard output: ") + std::strerror(error));
            return ExitCodeOf(TUnitErrorKind::CannotWriteFile);
        }
        // A late tick is not made up for: the next one keeps the interval.
        next = std::max(next + std::chrono::milliseconds(UnitWaits.MeasureEveryMs), Clock::now());
        SleepUntil(link, std::min(next, end));
    }
    // The time is up or a stop came: both end the watch as it should end.
    return 0;
}

}  // namespace

int WatchAngle(TUnitLink& link, const std::string& portName, TDcb& dcb, double seconds,
               const std::function<int(const TUnitError&)>& fail)
{
    if (TLinkResult failed = link.Open(portName, dcb))
        return fail(*failed);
    // The unit must answer the check first: a watch that prints no line at
    // all would look like success to a script.
    if (TLinkResult failed = link.CheckConnection()) {
        if (failed->Kind != TUnitErrorKind::Interrupted)
            failed->Kind = TUnitErrorKind::CommunicationFailed;
        return fail(*failed);
    }
    const int code = seconds > 0 ? Measure(link, seconds, fail) : 0;
    link.Close();
    return code;
}
