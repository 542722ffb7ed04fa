#pragma once
// The data file of a record as the desktop saves it at this moment: line 8
// the user's short date, "/" and time (DateTimeText), the counters with the
// user's decimal separator. quadrelix-readout, its inventory and the gateway
// write their files through this, so each is the desktop's file. Qt Core
// only: the locale's texts are Qt's, as the desktop's are.

#include <string>

#include "unit/UnitData.h"

std::string DataFileOf(const TUnitData& data);
