#pragma once
// The windows hold the data; a record carries it. These move one read-out
// between a TUnitData record and the State, Statistic and Project Information
// windows and the main window's current angle.

#include <QString>
#include <string>
#include <string_view>

#include "print/TextConversion.h"
#include "unit/UnitData.h"

// Writes exactly the fields the record has reached: texts, lamps in their lit
// colour (silver when out), the Function box's colour from its text, the
// angle cells and the histogram's counts. The chart's series are repainted
// once when any angle was reached.
void ShowUnitData(const TUnitData& data);

// Everything the windows show at this moment, all of it marked reached. A
// lamp is lit when its colour is not silver.
TUnitData GatherUnitData();
