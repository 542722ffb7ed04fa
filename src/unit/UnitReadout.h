#pragma once
// One read-out of one unit, as every program without windows makes it: a
// port of its own, named by COM name, device path or network address; the
// open, the connection check and the upload into a record named by the
// project information. Stoppable from another thread or a signal handler.
// No Qt here.

#include <memory>
#include <string>

#include "serial/PortMap.h"
#include "serial/TCommPort.h"
#include "unit/UnitLink.h"

struct TReadoutRequest {
    std::string Port;
    // As the Project Information dialog would take them (ProjectInfo.h).
    std::string Location = "-.-";
    std::string Description = "-.-";
    // Of the counters' texts: the user's, as the desktop writes them.
    std::string DecimalSeparator = ".";
};

struct TReadoutResult {
    TLinkResult Error;      // empty: Data holds the read-out
    bool Answered = false;  // the unit answered the connection check; false when stopped
    TUnitData Data;
};

class TUnitReadout {
public:
    explicit TUnitReadout(std::shared_ptr<const TPortMap> map);
    TUnitReadout(const TUnitReadout&) = delete;
    TUnitReadout& operator=(const TUnitReadout&) = delete;

    // Open, check, upload, and the port closed again on every way out;
    // progress hears 0 once the port is open, then each step's. A
    // stop asked for before the end ends it as Interrupted, also when the
    // last reply is in: the operator wanted nothing more to happen.
    TReadoutResult Run(const TReadoutRequest& request, const TProgressFunction& progress = {});

    // From any thread or a signal handler: what runs ends at its next step,
    // and so does every later run.
    void RequestStop() { link_.RequestStop(); }
    bool StopRequested() const { return link_.StopRequested(); }

    // The link underneath, on the unit's line settings, for what a program
    // does besides a read-out (finding the unit, the live angle); its waits
    // end early on a stop as the read-out's do.
    TUnitLink& Link() { return link_; }

private:
    TCommPort port_;
    TUnitLink link_;
};
