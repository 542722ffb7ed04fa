/*
 * Makes one read-out without windows from a port it owns, set to the unit's line settings. The
 * link's waits are a polling sleep that a stop cuts short. Run stores the project information,
 * opens the port, reports 0, uploads, closes the port and decides from the error whether the unit
 * answered.
 */
#include "unit/UnitReadout.h"

#include <chrono>
#include <thread>

#include "unit/ProjectInfo.h"
#include "unit/UploadSteps.h"

namespace {

// A plain sleep that ends early once a stop was asked for.
void WaitUnlessStopped(const TUnitLink& link, unsigned ms)
{
    using namespace std::chrono;
    // Polling in slices of up to 10 ms lets a stop from another thread end the wait soon, so a 25
    // ms wait sleeps 10, 10 and then 5 ms.
    const auto end = steady_clock::now() + milliseconds(ms);
    while (!link.StopRequested()) {
        const auto left = end - steady_clock::now();
        if (left <= steady_clock::duration::zero())
            return;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(left, milliseconds(10)));
    }
}

}  // namespace

TUnitReadout::TUnitReadout(std::shared_ptr<const TPortMap> map)
    : port_(std::move(map)), link_(port_, [this](unsigned ms) { WaitUnlessStopped(link_, ms); })
{
    SetUnitLineSettings(port_);
}

TReadoutResult TUnitReadout::Run(const TReadoutRequest& request, const TProgressFunction& progress)
{
    TReadoutResult result;
    result.Data.Location = ProjectLocation(request.Location);
    result.Data.Description = ProjectDescription(request.Description);
    // Set before the open so that even a failed run returns the project information as reached.
    result.Data.Reached.Location = result.Data.Reached.Description = true;
    TDcb dcb{};
    result.Error = link_.Open(request.Port, dcb);
    if (result.Error)
        return result;
    const TProgressFunction none = [](int, const std::string&) {};
    const TProgressFunction& told = progress ? progress : none;
    // A throwing progress callback would otherwise leave the port open, because Upload's closing
    // guard is not active yet.
    try {
        told(0, UploadStepAt(0));
    } catch (...) {
        link_.Close();
        throw;
    }
    result.Error = link_.Upload(result.Data, told, request.DecimalSeparator);
    link_.Close();
    // The upload fails as CommunicationFailed exactly when the check did;
    // past the check only UploadError and a stop remain.
    result.Answered = !result.Error || result.Error->Kind == TUnitErrorKind::UploadError;
    // An upload that completed while a stop was pending is reported as Interrupted, but its data
    // is kept.
    if (!result.Error && link_.StopRequested())
        result.Error = TUnitError{TUnitErrorKind::Interrupted, 0, "Stopped by request."};
    return result;
}
