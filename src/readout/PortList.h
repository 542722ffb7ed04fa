#pragma once
// quadrelix-readout --list-ports: the ports COM1 to COM16 that exist, each
// with its device and whether the unit answers there.

#include <functional>

#include "unit/UnitLink.h"

class TProgressLine;

// fail prints an error and answers its exit code.
int ListPorts(TUnitLink& link, TDcb& dcb, TProgressLine& progress, const std::function<int(const TUnitError&)>& fail);
