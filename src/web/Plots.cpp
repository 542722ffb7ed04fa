/*
 * Turns a unit's history into its four plots, both as SVG text and as plain-language descriptions.
 * UnitPlotSvg paints into an in-memory SVG generator with the shared plot drawing code and holds
 * DrawingLock for the whole drawing. UnitPlots hands out the fixed table of names and titles.
 * PlotDescription reads the same trend rows that the plots draw.
 */
#include "web/Plots.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgGenerator>
#include <mutex>

#include "print/HistoryPlots.h"

namespace {

// The names are the URL segments that UnitPlotSvg and PlotDescription match on, and the order is
// the one in which pages list the plots.
constexpr TPlotInfo Plots[] = {
    {"counters", "Counters"},
    {"cycle-times", "Cycle times, the baseline against the newest"},
    {"stop-angles", "Stop angle with its spread"},
    {"brake-angles", "Brake angle with its spread"},
};

constexpr int Width = 800, Height = 300;

// Formats with one decimal place, so 12.345 becomes "12.3"; snprintf cuts any longer output to fit
// the buffer.
std::string Fixed1(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

}  // namespace

// Sets count to 4, the table's length; the pointer stays valid for the program's life because the
// table has static storage.
const TPlotInfo* UnitPlots(std::size_t& count)
{
    count = std::size(Plots);
    return Plots;
}

// A function-local static, built on first use; ReportPdf in the server takes this same lock while
// printing.
std::mutex& DrawingLock()
{
    static std::mutex drawing;
    return drawing;
}

std::optional<std::string> UnitPlotSvg(const TUnitHistory& unit, std::string_view plot)
{
    // Held until return, so painter, generator and buffer are all finished before another thread
    // draws.
    std::lock_guard lock(DrawingLock());
    QBuffer buffer;
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(Width, Height));
    svg.setViewBox(QRect(0, 0, Width, Height));
    svg.setTitle(QString::fromStdString(unit.Name));
    const QRectF area(0, 0, Width, Height);
    QPainter p;
    // The painter begins only once the name is known, so an unknown name returns with nothing
    // begun and nothing to end.
    if (plot == "counters") {
        p.begin(&svg);
        DrawCounterPlot(p, area, unit.Trend);
    } else if (plot == "stop-angles" || plot == "brake-angles") {
        p.begin(&svg);
        DrawAnglePlot(p, area, unit.Trend, plot == "stop-angles" ? TAnglePlot::Stop : TAnglePlot::Brake);
    } else if (plot == "cycle-times") {
        // Health.back() is the newest read-out's report, and its Baseline is used as an index into
        // Rows.
        const auto& base = unit.Rows[unit.Health.back().Baseline];
        const auto& last = unit.Rows.back();
        p.begin(&svg);
        // The same read-out twice is named once.
        const QString baseLabel =
            ReadoutLabel(base.Id, base.TakenAt,
                         base.Id == last.Id ? QStringLiteral("baseline, newest") : QStringLiteral("baseline"));
        DrawHistogramOverlay(p, area, base.Values.CycleCounts, baseLabel, last.Values.CycleCounts,
                             base.Id == last.Id ? baseLabel
                                                : ReadoutLabel(last.Id, last.TakenAt, QStringLiteral("newest")));
    } else {
        return std::nullopt;
    }
    // Ending the painter completes the SVG document in the buffer before its bytes are copied out.
    p.end();
    return buffer.data().toStdString();
}

std::string PlotDescription(const TUnitHistory& unit, std::string_view plot)
{
    // The trend's first and last rows bound each description; TWebHistory::Unit never returns a
    // history without rows.
    const auto& first = unit.Trend.front();
    const auto& last = unit.Trend.back();
    const std::string span = std::to_string(unit.Trend.size()) + " read-outs";
    if (plot == "counters")
        return "Counters over " + span + ": cycles from " + std::to_string(first.Cycles) + " to " +
               std::to_string(last.Cycles) + ", overruns forward " + std::to_string(last.OverrunsFrw) + ", backward " +
               std::to_string(last.OverrunsBkw) + ", aborts " + std::to_string(last.Aborts) + ".";
    if (plot == "stop-angles")
        return "Stop angle over " + span + ": forward mean from " + Fixed1(first.StopFrw.Mean) + " to " +
               Fixed1(last.StopFrw.Mean) + " degrees, backward from " + Fixed1(first.StopBkw.Mean) + " to " +
               Fixed1(last.StopBkw.Mean) + " degrees.";
    if (plot == "brake-angles")
        return "Brake angle over " + span + ": forward mean from " + Fixed1(first.BrakeFrw.Mean) + " to " +
               Fixed1(last.BrakeFrw.Mean) + " degrees, backward from " + Fixed1(first.BrakeBkw.Mean) + " to " +
               Fixed1(last.BrakeBkw.Mean) + " degrees.";
    // Any name not matched above, "cycle-times" among them, gets the histogram text, with the
    // baseline taken from the newest health report as in the drawing.
    return "Cycle-time histogram of the baseline against the newest read-out: median " +
           Fixed1(unit.Trend[unit.Health.back().Baseline].CycleMedian) + " s against " + Fixed1(last.CycleMedian) +
           " s.";
}
