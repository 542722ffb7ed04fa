#pragma once
// quadrelix-readout: a read-out, a saved file, the live angle or the ports,
// from the command line, on the core without any window. The port is found
// as the desktop finds it, the upload and the measurement are the link's,
// and the data file and the report are made by the desktop's own functions
// from the record (the report on the printer canvas).

#include "readout/Options.h"

// A read-out, a saved file, the live angle or the ports, as the options
// ask; answers the exit code.
int RunReadout(const TReadoutOptions& options);

#include "serial/PortMap.h"

// /dev and /sys, unless the environment names others (QUADRELIX_DEV_DIR,
// QUADRELIX_SYS_DIR): tests keep the program away from the machine's own
// serial devices this way.
TPortRoots PortRoots();
