#pragma once
// quadrelix-readout: the desktop program's windows, offscreen, driven from
// the command line. Every step is the desktop's own handler: the port
// discovery or a Port item, Data > Upload, File > Load File, File > Save File
// and File > Print; the modal seam answers for the operator.

// The whole program; answers its exit code.
int RunReadout(int argc, char** argv);

#include "serial/PortMap.h"

// /dev and /sys, unless the environment names others (QUADRELIX_DEV_DIR,
// QUADRELIX_SYS_DIR): tests keep the program away from the machine's own
// serial devices this way.
TPortRoots PortRoots();
