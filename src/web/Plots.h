#pragma once
// The History window's four plots of a unit as SVG, drawn by the desktop's own
// plot code: one drawing of each plot for the window, the trend PDF and the web.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "web/WebHistory.h"

// "counters", "cycle-times", "stop-angles", "brake-angles"; nothing for any other name.
std::optional<std::string> UnitPlotSvg(const TUnitHistory& unit, std::string_view plot);

struct TPlotInfo {
    const char* Name;
    const char* Title;
};
// The four, in the History window's order.
const TPlotInfo* UnitPlots(std::size_t& count);
// What a plot shows, in words, for those who cannot see it.
std::string PlotDescription(const TUnitHistory& unit, std::string_view plot);

// Qt's fonts and painters are shared by the whole process: one drawing at a time.
std::mutex& DrawingLock();
