/*
 * Draws a point chart entirely in paintEvent, with no cached geometry. Each TPointSeries holds its
 * points and a reference back to its chart, and Repaint only asks that chart to redraw. A paint
 * first reserves space for the title on top, then the legend on the right, then the left axis
 * labels. What remains is the plot. The left axis uses the fixed range from SetLeftAxis, while the
 * bottom axis spans the X values of every series. The grid is drawn before the points, so the
 * points lie on top of it.
 */
#include "platform/Chart.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>
#include <stdexcept>

#include "platform/QtColor.h"

TPointSeries::TPointSeries(TChart& chart, const QString& title, TColor seriesColor, TColor pointerBrushColor)
    : chart_(chart), title_(title), seriesColor_(seriesColor), pointerBrush_(pointerBrushColor)
{}

void TPointSeries::AddY(double y, const QString& label, TColor color)
{
    // X is the count of points before this one, so a series with five points has X values 0 to 4.
    points_.push_back({double(points_.size()), y, label, color});
}

const TPointSeries::TPoint& TPointSeries::At(int i) const
{
    if (i < 0 || i >= int(points_.size()))
        throw std::out_of_range("chart point out of range");
    return points_[std::size_t(i)];
}

void TPointSeries::SetYValue(int i, double y)
{
    // Called only for its range check, so a missing index throws before the write.
    At(i);
    points_[std::size_t(i)].Y = y;
}

void TPointSeries::Repaint() { chart_.update(); }

TChart::TChart(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    // The background fills white on its own, since autoFillBackground paints the palette's Window
    // colour.
    setFocusPolicy(Qt::StrongFocus);
}

TChart::~TChart() = default;

void TChart::SetLeftAxis(double minimum, double maximum)
{
    leftMin_ = minimum;
    leftMax_ = maximum;
    update();
}

TPointSeries& TChart::AddSeries(const QString& title, TColor seriesColor, TColor pointerBrushColor)
{
    // Each series is held by unique_ptr, so the reference handed back stays valid as the vector
    // grows.
    series_.push_back(std::make_unique<TPointSeries>(*this, title, seriesColor, pointerBrushColor));
    return *series_.back();
}

void TChart::BottomRange(double& minimum, double& maximum) const
{
    bool any = false;
    minimum = 0;
    maximum = 0;
    for (const auto& s : series_)
        for (int i = 0; i < s->Count(); ++i) {
            const double x = s->XValue(i);
            if (!any || x < minimum)
                minimum = x;
            if (!any || x > maximum)
                maximum = x;
            any = true;
        }
    // With no points both ends stay 0, and a single point at X 0 gives 0 to 0. Both become 0 to 1,
    // which keeps the span in TPlotMap::X from being zero.
    if (maximum <= minimum)
        maximum = minimum + 1;
}

namespace {

// A step of 1, 2 or 5 times a power of ten that gives about `count` ticks.
double NiceStep(double span, int count)
{
    const double raw = span / std::max(1, count);
    // The step is found in three parts: raw is the span divided among the ticks, magnitude is the
    // power of ten at or below it, and the result is the smallest of 1, 2, 5 or 10 times magnitude
    // that reaches raw. For example, span 80 with count 8 gives raw 10, magnitude 10 and step 10.
    // Span 7 with count 10 gives raw 0.7, magnitude 0.1, and 0.1, 0.2 and 0.5 all fall short, so
    // the step is 1.0.
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * magnitude >= raw)
            return m * magnitude;
    return 10 * magnitude;
}

QString AxisLabel(double v) { return QString::number(v, 'g', 6); }

using TSeriesList = std::vector<std::unique_ptr<TPointSeries>>;

// The plot's rectangle and how values map onto it.
struct TPlotMap {
    QRect Plot;
    double XMin, XMax, YMin, YMax;
    double X(double x) const { return Plot.left() + (x - XMin) / (XMax - XMin) * Plot.width(); }
    // Y grows upward from the plot's bottom. With range -40 to 40, bottom 200 and height 160, a
    // value of 0 maps to 200 - 0.5 × 160 = 120.
    double Y(double y) const { return Plot.bottom() - (y - YMin) / (YMax - YMin) * Plot.height(); }
};

// The title centred on top; area shrinks to what lies below it.
void DrawTitle(QPainter& painter, QRect& area, int line, const QString& title)
{
    painter.setPen(Qt::black);
    painter.drawText(QRect(area.left(), area.top(), area.width(), line), Qt::AlignHCenter, title);
    area.setTop(area.top() + line + 6);
}

// The legend on the right, framed; area shrinks to what lies left of it.
void DrawLegend(QPainter& painter, QRect& area, const QFontMetrics& fm, const TSeriesList& series)
{
    const int line = fm.height();
    int legendWidth = 0;
    for (const auto& s : series)
        legendWidth = std::max(legendWidth, fm.horizontalAdvance(s->Title()));
    // Leaves room for the swatch at offset 6 and the text starting at 20, with 4 pixels spare on
    // the right, as in the drawText below.
    legendWidth += 34;
    const int legendHeight = int(series.size()) * (line + 2) + 8;
    const QRect legend(area.right() - legendWidth, area.top() + 8, legendWidth, legendHeight);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(legend);
    for (int i = 0; i < int(series.size()); ++i) {
        const TPointSeries& s = *series[std::size_t(i)];
        const int y = legend.top() + 4 + i * (line + 2);
        painter.setBrush(ToQColor(s.SeriesColor()));
        painter.drawRect(legend.left() + 6, y + line / 2 - 3, 6, 6);
        painter.drawText(QRect(legend.left() + 20, y, legendWidth - 24, line), Qt::AlignLeft | Qt::AlignVCenter,
                         s.Title());
    }
    area.setRight(legend.left() - 10);
}

// Grid lines with their labels on both axes, then the plot's frame.
void DrawGrid(QPainter& painter, const TPlotMap& map, const QRect& area, int labelWidth, int line)
{
    const QRect& plot = map.Plot;
    painter.setBrush(Qt::NoBrush);
    const QPen gridPen(QColor(200, 200, 200), 1, Qt::DotLine);
    const double yStep = NiceStep(map.YMax - map.YMin, 8);
    // The first line is the lowest multiple of the step at or above YMin; for -40 with step 10,
    // that is -40. The 1e-9 margin keeps the top line when repeated addition lands just above
    // YMax.
    for (double y = std::ceil(map.YMin / yStep) * yStep; y <= map.YMax + 1e-9; y += yStep) {
        painter.setPen(gridPen);
        painter.drawLine(QPointF(plot.left(), map.Y(y)), QPointF(plot.right(), map.Y(y)));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(area.left(), map.Y(y) - line / 2.0, labelWidth + 4, line),
                         Qt::AlignRight | Qt::AlignVCenter, AxisLabel(y));
    }
    const double xStep = NiceStep(map.XMax - map.XMin, 10);
    for (double x = std::ceil(map.XMin / xStep) * xStep; x <= map.XMax + 1e-9; x += xStep) {
        painter.setPen(gridPen);
        painter.drawLine(QPointF(map.X(x), plot.top()), QPointF(map.X(x), plot.bottom()));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(map.X(x) - 30, plot.bottom() + 3, 60, line), Qt::AlignHCenter | Qt::AlignTop,
                         AxisLabel(x));
    }
    painter.setPen(Qt::black);
    painter.drawRect(plot);
}

// Points: small squares in their own colours; those beyond the fixed left
// axis are not shown.
void DrawPoints(QPainter& painter, const TPlotMap& map, const TSeriesList& series)
{
    painter.save();
    // The clip is widened by 3 pixels to each side, so the 5-pixel squares at the first and last X
    // values are drawn whole rather than cut at the frame.
    painter.setClipRect(map.Plot.adjusted(-3, 0, 3, 0));
    for (const auto& s : series) {
        for (int i = 0; i < s->Count(); ++i) {
            const double y = s->YValue(i);
            // Written as a negation so that a NaN value also fails the test and is skipped.
            if (!(y >= map.YMin && y <= map.YMax))
                continue;
            const QPointF c(map.X(s->XValue(i)), map.Y(y));
            painter.setPen(QPen(Qt::black, 0));
            painter.setBrush(ToQColor(s->PointColor(i)));
            painter.drawRect(QRectF(c.x() - 2.5, c.y() - 2.5, 5, 5));
        }
    }
    painter.restore();
}

}  // namespace

void TChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics fm(font());
    const int line = fm.height();

    QRect area = rect().adjusted(6, 4, -6, -4);
    DrawTitle(painter, area, line, title_);
    DrawLegend(painter, area, fm, series_);

    // Plot frame inside the axis labels.
    const int labelWidth =
        std::max(fm.horizontalAdvance(AxisLabel(leftMin_)), fm.horizontalAdvance(AxisLabel(leftMax_)));
    // Starts right of the widest left-axis label. The top is moved down half a line so the top
    // label fits, and the bottom leaves a line plus 10 pixels for the bottom labels.
    const QRect plot(area.left() + labelWidth + 8, area.top() + line / 2, area.width() - labelWidth - 12,
                     area.height() - line - 10 - line / 2);
    // Too small to plot: the title and legend are already drawn, and the grid and points are left
    // out.
    if (plot.width() < 10 || plot.height() < 10)
        return;

    TPlotMap map{plot, 0, 0, leftMin_, leftMax_};
    BottomRange(map.XMin, map.XMax);
    DrawGrid(painter, map, area, labelWidth, line);
    DrawPoints(painter, map, series_);
}
