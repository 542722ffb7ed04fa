#pragma once
// The printed report's three pages laid out from a record: page 1 the state,
// page 2 the angle lists, page 3 the cycle-time histogram, each headed by the
// project information and closed by its page footer. The drawing itself is
// the report canvas's; this is only what goes where.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "unit/UnitData.h"

// One step of the drawing, in the order it is made. Positions are dots of a
// 600-dpi page from the top-left corner of the printable area.
struct TReportItem {
    enum TKind { Text, Bold, FontSize, NewPage };
    TKind Kind = Text;
    int X = 0, Y = 0;  // Text
    std::string Value;  // Text: UTF-8
    bool On = false;    // Bold
    int Points = 0;     // FontSize
};

// The three pages, from the first text of page 1 to the footer of page 3,
// with a new page between them; the job's start, its font size of 10 and its
// end are the caller's. pageDateTime gives the date and time each page
// header shows, asked once per page. The angles are general number texts
// written with decimalSeparator, then with "." for ",".
std::vector<TReportItem> LayoutReport(const TUnitData& data, const std::function<std::string()>& pageDateTime,
                                      std::string_view decimalSeparator = ".");
