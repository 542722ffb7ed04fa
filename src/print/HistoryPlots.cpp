#include "print/HistoryPlots.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

const QColor kFrw(0, 90, 200);
const QColor kBkw(210, 90, 0);
const QColor kAbort(150, 0, 150);
const QColor kCycles(150, 150, 150);

struct TRange {
    double Lo = std::numeric_limits<double>::infinity();
    double Hi = -std::numeric_limits<double>::infinity();
    void Take(double v)
    {
        if (std::isfinite(v)) {
            Lo = std::min(Lo, v);
            Hi = std::max(Hi, v);
        }
    }
    // Some room, and a range even for one value or none.
    void Settle()
    {
        if (!std::isfinite(Lo)) {
            Lo = 0;
            Hi = 1;
        }
        if (Hi - Lo < 1e-9) {
            Lo -= 0.5;
            Hi += 0.5;
        }
        const double pad = (Hi - Lo) * 0.05;
        Lo -= pad;
        Hi += pad;
    }
};

// Tick values at 1, 2 or 5 times a power of ten, about five of them.
std::vector<double> Ticks(const TRange& r)
{
    const double raw = (r.Hi - r.Lo) / 5;
    const double mag = std::pow(10, std::floor(std::log10(raw)));
    const double step = raw / mag < 2 ? 2 * mag : raw / mag < 5 ? 5 * mag : 10 * mag;
    std::vector<double> ticks;
    for (double t = std::ceil(r.Lo / step) * step; t <= r.Hi + step * 1e-9; t += step)
        ticks.push_back(std::fabs(t) < step * 1e-9 ? 0 : t);
    return ticks;
}

QString TickText(double v) { return QString::number(v, 'g', 6); }

// The frame of one plot: title, axes, the mapping from values to the page.
class TFrame {
public:
    TFrame(QPainter& p, const QRectF& area, const QString& title, TRange x, TRange y, bool timeAxis)
        : p_(p), x_(x), y_(y)
    {
        x_.Settle();
        y_.Settle();
        const QFontMetricsF fm(p.font());
        const double line = fm.height();
        // The right margin holds the legend.
        plot_ = area.adjusted(fm.horizontalAdvance(QStringLiteral("-00000.0")) + 6, line * 1.6,
                              -(fm.horizontalAdvance(QStringLiteral("overruns bwd")) + 22), -line * 2.2);
        p.save();
        p.setPen(Qt::black);
        p.drawText(QRectF(area.left(), area.top(), area.width(), line * 1.4), Qt::AlignHCenter | Qt::AlignTop, title);
        p.setPen(QPen(QColor(225, 225, 225), 0));
        for (const double t : Ticks(y_))
            p.drawLine(QPointF(plot_.left(), Y(t)), QPointF(plot_.right(), Y(t)));
        p.setPen(QPen(Qt::black, 0));
        p.drawRect(plot_);
        for (const double t : Ticks(y_))
            p.drawText(QRectF(area.left(), Y(t) - line / 2, plot_.left() - area.left() - 4, line),
                       Qt::AlignRight | Qt::AlignVCenter, TickText(t));
        if (timeAxis) {
            // The first and the last date are enough to read the plot by.
            const auto date = [](double t) {
                return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t)).toString(QStringLiteral("yyyy-MM-dd"));
            };
            const double lo = x.Lo, hi = x.Hi;
            if (std::isfinite(lo)) {
                p.drawText(QRectF(plot_.left(), plot_.bottom() + 2, plot_.width(), line), Qt::AlignLeft, date(lo));
                if (hi > lo)
                    p.drawText(QRectF(plot_.left(), plot_.bottom() + 2, plot_.width(), line), Qt::AlignRight, date(hi));
            }
        } else {
            for (const double t : Ticks(x_))
                p.drawText(QRectF(X(t) - 30, plot_.bottom() + 2, 60, line), Qt::AlignHCenter, TickText(t));
        }
        p.restore();
        p.save();
        p.setClipRect(plot_.adjusted(-1, -1, 1, 1));
    }
    ~TFrame() { p_.restore(); }

    double X(double v) const { return plot_.left() + (v - x_.Lo) / (x_.Hi - x_.Lo) * plot_.width(); }
    double Y(double v) const { return plot_.bottom() - (v - y_.Lo) / (y_.Hi - y_.Lo) * plot_.height(); }
    const QRectF& Plot() const { return plot_; }

    // A legend entry in the right margin's top, one per line.
    void Legend(int row, const QColor& color, const QString& text)
    {
        p_.save();
        p_.setClipping(false);
        const QFontMetricsF fm(p_.font());
        const double y = plot_.top() + row * fm.height() * 1.2;
        p_.fillRect(QRectF(plot_.right() + 4, y + fm.height() * 0.3, 8, 4), color);
        p_.setPen(Qt::black);
        p_.drawText(QPointF(plot_.right() + 15, y + fm.ascent()), text);
        p_.restore();
    }

private:
    QPainter& p_;
    TRange x_, y_;
    QRectF plot_;
};

// Draws a line through the values, broken at every segment start and where a
// value is missing; each segment start gets a dashed marker.
void SeriesLine(QPainter& p, const TFrame& f, const std::vector<TTrendRow>& trend,
                const std::function<double(const TTrendRow&)>& value, QPen pen)
{
    // Cosmetic pens and plain polylines: a unit with a thousand read-outs
    // draws as fast as one with ten. Dots only where they can be told apart.
    pen.setCosmetic(true);
    p.setPen(pen);
    const bool dots = trend.size() <= 150;
    QPolygonF run;
    const auto flush = [&] {
        if (run.size() > 1)
            p.drawPolyline(run);
        run.clear();
    };
    for (std::size_t i = 0; i < trend.size(); ++i) {
        const double v = value(trend[i]);
        if (i > 0 && trend[i].Segment != trend[i - 1].Segment)
            flush();
        if (!std::isfinite(v)) {
            flush();
            continue;
        }
        const QPointF at(f.X(static_cast<double>(trend[i].TakenAt)), f.Y(v));
        if (dots)
            p.drawEllipse(at, 1.5, 1.5);
        // Within one pixel column only the first, the lowest, the highest
        // and the last point show: more read-outs than pixels draw no slower.
        const int n = static_cast<int>(run.size());
        if (n >= 2 && std::floor(run[n - 1].x()) == std::floor(at.x()) &&
            std::floor(run[n - 2].x()) == std::floor(at.x())) {
            if (n >= 4 && std::floor(run[n - 4].x()) == std::floor(at.x())) {
                // first, low, high, last: the last moves on, low and high widen.
                QPointF& low = run[n - 3];
                QPointF& high = run[n - 2];
                if (run[n - 1].y() > low.y())
                    low = run[n - 1];
                if (run[n - 1].y() < high.y())
                    high = run[n - 1];
                run[n - 1] = at;
                continue;
            }
        }
        run << at;
    }
    flush();
}

void SegmentBreaks(QPainter& p, const TFrame& f, const std::vector<TTrendRow>& trend)
{
    p.setPen(QPen(Qt::darkGray, 0, Qt::DashLine));
    for (std::size_t i = 1; i < trend.size(); ++i)
        if (trend[i].Segment != trend[i - 1].Segment) {
            const double x =
                (f.X(static_cast<double>(trend[i - 1].TakenAt)) + f.X(static_cast<double>(trend[i].TakenAt))) / 2;
            p.drawLine(QPointF(x, f.Plot().top()), QPointF(x, f.Plot().bottom()));
        }
}

TRange TimeRange(const std::vector<TTrendRow>& trend)
{
    TRange x;
    for (const auto& t : trend)
        x.Take(static_cast<double>(t.TakenAt));
    return x;
}

}  // namespace

void DrawCounterPlot(QPainter& p, const QRectF& area, const std::vector<TTrendRow>& trend)
{
    TRange y, cycles;
    for (const auto& t : trend) {
        y.Take(static_cast<double>(t.OverrunsFrw));
        y.Take(static_cast<double>(t.OverrunsBkw));
        y.Take(static_cast<double>(t.Aborts));
        cycles.Take(static_cast<double>(t.Cycles));
    }
    const TRange cyclesSeen = cycles;
    cycles.Settle();
    TFrame f(p, area, QStringLiteral("Counters"), TimeRange(trend), y, true);
    SegmentBreaks(p, f, trend);
    // The cycles on the plot's own height, scaled to their range.
    const TRange yr = [&] {
        TRange r = y;
        r.Settle();
        return r;
    }();
    const auto scaled = [&](const TTrendRow& t) {
        return yr.Lo + (static_cast<double>(t.Cycles) - cycles.Lo) / (cycles.Hi - cycles.Lo) * (yr.Hi - yr.Lo);
    };
    SeriesLine(p, f, trend, scaled, QPen(kCycles, 0, Qt::DotLine));
    SeriesLine(
        p, f, trend, [](const TTrendRow& t) { return static_cast<double>(t.OverrunsFrw); }, QPen(kFrw, 1.2));
    SeriesLine(
        p, f, trend, [](const TTrendRow& t) { return static_cast<double>(t.OverrunsBkw); }, QPen(kBkw, 1.2));
    SeriesLine(
        p, f, trend, [](const TTrendRow& t) { return static_cast<double>(t.Aborts); }, QPen(kAbort, 1.2));
    f.Legend(0, kFrw, QStringLiteral("overruns fwd"));
    f.Legend(1, kBkw, QStringLiteral("overruns bwd"));
    f.Legend(2, kAbort, QStringLiteral("abortions"));
    f.Legend(3, kCycles, QStringLiteral("cycles"));
    if (std::isfinite(cyclesSeen.Lo)) {
        f.Legend(4, Qt::transparent, QStringLiteral("%1").arg(cyclesSeen.Lo, 0, 'f', 0));
        f.Legend(5, Qt::transparent, QStringLiteral("... %1").arg(cyclesSeen.Hi, 0, 'f', 0));
    }
}

namespace {

using TAngleMember = TAngleStats TTrendRow::*;

// One segment's band, trend[start] to trend[end - 1]: the upper edge at mean
// plus spread, the lower at mean minus spread.
class TBandSegment {
public:
    TBandSegment(const TFrame& f, const std::vector<TTrendRow>& trend, TAngleMember member, std::size_t start,
                 std::size_t end)
        : f_(f), trend_(trend), member_(member), start_(start), end_(end)
    {}

    void Draw(QPainter& p) const
    {
        if (end_ - start_ < 150)
            DrawPolygon(p);
        else
            DrawStrip(p);
    }

private:
    QPointF Top(std::size_t k) const
    {
        return QPointF(f_.X(static_cast<double>(trend_[k].TakenAt)),
                       f_.Y((trend_[k].*member_).Mean + (trend_[k].*member_).Spread));
    }
    QPointF Bottom(std::size_t k) const
    {
        return QPointF(f_.X(static_cast<double>(trend_[k].TakenAt)),
                       f_.Y((trend_[k].*member_).Mean - (trend_[k].*member_).Spread));
    }

    void DrawPolygon(QPainter& p) const
    {
        QPolygonF band;
        for (std::size_t k = start_; k < end_; ++k)
            band << Top(k);
        for (std::size_t k = end_; k-- > start_;)
            band << Bottom(k);
        p.drawPolygon(band);
    }

    // One polygon of thousands of corners crossing itself takes the
    // rasteriser a tenth of a second; the same band as a strip of
    // four-cornered pieces, unsmoothed so that no seam shows, is fast.
    // One piece per pixel column, from its highest top to its
    // lowest bottom.
    void DrawStrip(QPainter& p) const
    {
        std::vector<std::pair<QPointF, QPointF>> columns;
        for (std::size_t k = start_; k < end_; ++k) {
            const QPointF t = Top(k), b = Bottom(k);
            if (!columns.empty() && std::floor(columns.back().first.x()) == std::floor(t.x())) {
                columns.back().first.setY(std::min(columns.back().first.y(), t.y()));
                columns.back().second.setY(std::max(columns.back().second.y(), b.y()));
            } else {
                columns.emplace_back(t, b);
            }
        }
        const bool smooth = p.testRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::Antialiasing, false);
        for (std::size_t k = 1; k < columns.size(); ++k) {
            const QPointF piece[] = {columns[k - 1].first, columns[k].first, columns[k].second, columns[k - 1].second};
            p.drawConvexPolygon(piece, 4);
        }
        p.setRenderHint(QPainter::Antialiasing, smooth);
    }

    const TFrame& f_;
    const std::vector<TTrendRow>& trend_;
    TAngleMember member_;
    std::size_t start_, end_;
};

// The band of one direction, one polygon per segment, in a light shade of color.
void DrawBand(QPainter& p, const TFrame& f, const std::vector<TTrendRow>& trend, TAngleMember member,
              const QColor& color)
{
    QColor fill = color;
    fill.setAlpha(50);
    std::size_t start = 0;
    for (std::size_t i = 1; i <= trend.size(); ++i) {
        if (i < trend.size() && trend[i].Segment == trend[start].Segment)
            continue;
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        TBandSegment(f, trend, member, start, i).Draw(p);
        start = i;
    }
}

// The value range from the lowest band bottom to the highest band top.
TRange AngleRange(const std::vector<TTrendRow>& trend, TAngleMember frw, TAngleMember bkw)
{
    TRange y;
    for (const auto& t : trend)
        for (auto m : {frw, bkw}) {
            y.Take((t.*m).Mean - (t.*m).Spread);
            y.Take((t.*m).Mean + (t.*m).Spread);
        }
    return y;
}

}  // namespace

void DrawAnglePlot(QPainter& p, const QRectF& area, const std::vector<TTrendRow>& trend, TAnglePlot which)
{
    const bool stop = which == TAnglePlot::Stop;
    const TAngleMember frw = stop ? &TTrendRow::StopFrw : &TTrendRow::BrakeFrw;
    const TAngleMember bkw = stop ? &TTrendRow::StopBkw : &TTrendRow::BrakeBkw;
    TFrame f(p, area,
             stop ? QStringLiteral("Stop angle, mean \u00b1 spread (\u00b0)")
                  : QStringLiteral("Brake angle, mean \u00b1 spread (\u00b0)"),
             TimeRange(trend), AngleRange(trend, frw, bkw), true);
    SegmentBreaks(p, f, trend);
    for (const auto& [member, color] : {std::pair{frw, kFrw}, std::pair{bkw, kBkw}}) {
        DrawBand(p, f, trend, member, color);
        p.setBrush(color);
        // A copy: clang 14 does not capture a structured binding.
        const TAngleMember mean = member;
        SeriesLine(
            p, f, trend, [mean](const TTrendRow& t) { return (t.*mean).Mean; }, QPen(color, 1.2));
    }
    f.Legend(0, kFrw, QStringLiteral("forward"));
    f.Legend(1, kBkw, QStringLiteral("backward"));
}

void DrawHistogramOverlay(QPainter& p, const QRectF& area, const std::array<std::int32_t, CycleSlotCount>& first,
                          const QString& firstLabel, const std::array<std::int32_t, CycleSlotCount>& second,
                          const QString& secondLabel)
{
    const auto shares = [](const std::array<std::int32_t, CycleSlotCount>& counts) {
        double total = 0;
        for (const auto c : counts)
            total += std::max(0, c);
        std::array<double, CycleSlotCount> share{};
        for (int i = 0; i < CycleSlotCount; ++i)
            share[i] = total > 0 ? 100.0 * std::max(0, counts[i]) / total : 0.0;
        return share;
    };
    const auto a = shares(first), b = shares(second);
    TRange x, y;
    x.Take(SlotSeconds(0) - 0.05);
    x.Take(SlotSeconds(CycleSlotCount - 1) + 0.05);
    y.Take(0);
    for (int i = 0; i < CycleSlotCount; ++i) {
        y.Take(a[i]);
        y.Take(b[i]);
    }
    TFrame f(p, area, QStringLiteral("Cycle times, % of cycles per slot (s)"), x, y, false);
    for (const auto& [share, color] : {std::pair{&a, kFrw}, std::pair{&b, kBkw}}) {
        QColor fill = color;
        fill.setAlpha(110);
        p.setPen(QPen(color, 0));
        p.setBrush(fill);
        for (int i = 0; i < CycleSlotCount; ++i) {
            if ((*share)[i] <= 0)
                continue;
            const double s = SlotSeconds(i);
            p.drawRect(QRectF(QPointF(f.X(s - 0.05), f.Y((*share)[i])), QPointF(f.X(s + 0.05), f.Y(0))));
        }
    }
    f.Legend(0, kFrw, firstLabel);
    f.Legend(1, kBkw, secondLabel);
}
