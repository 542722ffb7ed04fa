#include "print/HistoryPlots.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

const QColor kFrw(0, 90, 200);
const QColor kBkw(210, 90, 0);
const QColor kAbort(150, 0, 150);
const QColor kCycles(110, 110, 110);

// Lengths on the device: one given for a 96 dpi screen, and millimetres.
double Px(const QPainter& p, double at96) { return at96 * p.device()->logicalDpiY() / 96.0; }
double Mm(const QPainter& p, double mm) { return mm * p.device()->logicalDpiY() / 25.4; }

QFontMetricsF Metrics(const QPainter& p) { return QFontMetricsF(p.font(), p.device()); }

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

struct TTick {
    double At;
    QString Text;
};

// Ticks at 1, 2 or 5 times a power of ten, about five of them, with as many
// decimals as the step needs.
std::vector<TTick> Ticks(const TRange& r)
{
    const double raw = (r.Hi - r.Lo) / 5;
    const double mag = std::pow(10, std::floor(std::log10(raw)));
    const double step = raw / mag < 2 ? 2 * mag : raw / mag < 5 ? 5 * mag : 10 * mag;
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    std::vector<TTick> ticks;
    for (double t = std::ceil(r.Lo / step) * step; t <= r.Hi + step * 1e-9; t += step) {
        const double v = std::fabs(t) < step * 1e-9 ? 0 : t;
        ticks.push_back({v, QString::number(v, 'f', decimals)});
    }
    return ticks;
}

// One way of stepping along a time axis: by hours, days or months.
struct TTimeStep {
    int Hours, Days, Months;
    const char* Format;
};

// The tick times of one step inside [lo, hi] in local time, days and weeks
// at midnight (weeks on Mondays), months on their first; nothing when there
// would be more than `most`.
std::vector<qint64> StepTimes(const TTimeStep& s, double lo, double hi, std::size_t most)
{
    std::vector<qint64> out;
    const auto take = [&](const QDateTime& t) {
        out.push_back(t.toSecsSinceEpoch());
        return out.size() <= most;
    };
    const QDateTime first = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::ceil(lo)));
    if (s.Hours > 0) {
        QDateTime h(first.date(), QTime(first.time().hour(), 0));
        while (h.toSecsSinceEpoch() < lo || h.time().hour() % s.Hours != 0)
            h = h.addSecs(3600);
        for (; h.toSecsSinceEpoch() <= hi; h = h.addSecs(3600LL * s.Hours))
            if (!take(h))
                return {};
    } else if (s.Days > 0) {
        QDate d = first.date();
        if (QDateTime(d, QTime(0, 0)).toSecsSinceEpoch() < lo)
            d = d.addDays(1);
        while (s.Days >= 7 && d.dayOfWeek() != 1)
            d = d.addDays(1);
        for (; QDateTime(d, QTime(0, 0)).toSecsSinceEpoch() <= hi; d = d.addDays(s.Days))
            if (!take(QDateTime(d, QTime(0, 0))))
                return {};
    } else {
        QDate d(first.date().year(), first.date().month(), 1);
        if (QDateTime(d, QTime(0, 0)).toSecsSinceEpoch() < lo)
            d = d.addMonths(1);
        while ((d.year() * 12 + d.month() - 1) % s.Months != 0)
            d = d.addMonths(1);
        for (; QDateTime(d, QTime(0, 0)).toSecsSinceEpoch() <= hi; d = d.addMonths(s.Months))
            if (!take(QDateTime(d, QTime(0, 0))))
                return {};
    }
    return out;
}

// Date ticks along the whole axis, the finest step whose labels fit the
// width side by side: hours, days, weeks, months or years by the span.
std::vector<TTick> TimeTicks(const TRange& r, double width, const QFontMetricsF& fm)
{
    static const TTimeStep steps[] = {
        {1, 0, 0, "MM-dd HH:mm"}, {3, 0, 0, "MM-dd HH:mm"}, {6, 0, 0, "MM-dd HH:mm"}, {12, 0, 0, "MM-dd HH:mm"},
        {0, 1, 0, "yyyy-MM-dd"},  {0, 2, 0, "yyyy-MM-dd"},  {0, 7, 0, "yyyy-MM-dd"},  {0, 14, 0, "yyyy-MM-dd"},
        {0, 0, 1, "yyyy-MM"},     {0, 0, 2, "yyyy-MM"},     {0, 0, 3, "yyyy-MM"},     {0, 0, 6, "yyyy-MM"},
        {0, 0, 12, "yyyy"},       {0, 0, 24, "yyyy"},       {0, 0, 60, "yyyy"},       {0, 0, 120, "yyyy"},
    };
    const QDateTime widest(QDate(2026, 12, 28), QTime(22, 58));
    for (const TTimeStep& s : steps) {
        const QString format = QString::fromLatin1(s.Format);
        const double label = fm.horizontalAdvance(widest.toString(format)) + fm.averageCharWidth() * 2;
        const std::size_t most = static_cast<std::size_t>(std::max(2.0, std::floor(width / label)));
        const std::vector<qint64> times = StepTimes(s, r.Lo, r.Hi, most);
        if (times.empty())
            continue;
        if (times.size() < 2 && s.Hours == 1) {
            // Less than two hours: the one time there is, to the minute.
            break;
        }
        std::vector<TTick> ticks;
        for (const qint64 t : times)
            ticks.push_back({static_cast<double>(t), QDateTime::fromSecsSinceEpoch(t).toString(format)});
        return ticks;
    }
    const double mid = (r.Lo + r.Hi) / 2;
    return {
        {mid, QDateTime::fromSecsSinceEpoch(static_cast<qint64>(mid)).toString(QStringLiteral("yyyy-MM-dd HH:mm"))}};
}

// A legend entry: its text and how its swatch is drawn into a box.
struct TLegendEntry {
    QString Text;
    std::function<void(QPainter&, const QRectF&)> Swatch;
};

struct TPlotAxes {
    QString Title, XTitle, YTitle;
    TRange X, Y;
    bool TimeAxis = false;
    // A second value axis on the right, when RightTitle is not empty.
    TRange Right;
    QString RightTitle;
    std::vector<TLegendEntry> Legend;
};

enum class TAxis { Left, Right };

// The frame of one plot: title, legend, axes with their titles, and the
// mapping from values to the page.
class TFrame {
public:
    TFrame(QPainter& p, const QRectF& area, TPlotAxes axes) : p_(p), axes_(std::move(axes))
    {
        axes_.X.Settle();
        axes_.Y.Settle();
        axes_.Right.Settle();
        p.save();
        // Room either side, so that the titles of plots side by side stay apart.
        const double pad = Metrics(p).height() * 0.5;
        const QRectF inner = area.adjusted(pad, 0, -pad, 0);
        Layout(inner);
        DrawAxes(inner);
        DrawLegend();
        p.restore();
        p.save();
        p.setClipRect(plot_.adjusted(-1, -1, 1, 1));
    }
    ~TFrame() { p_.restore(); }
    TFrame(const TFrame&) = delete;
    TFrame& operator=(const TFrame&) = delete;

    double X(double v) const { return plot_.left() + (v - axes_.X.Lo) / (axes_.X.Hi - axes_.X.Lo) * plot_.width(); }
    double Y(double v, TAxis axis = TAxis::Left) const
    {
        const TRange& r = axis == TAxis::Left ? axes_.Y : axes_.Right;
        return plot_.bottom() - (v - r.Lo) / (r.Hi - r.Lo) * plot_.height();
    }
    const QRectF& Plot() const { return plot_; }

private:
    bool HasRight() const { return !axes_.RightTitle.isEmpty(); }

    static double WidestText(const QFontMetricsF& fm, const std::vector<TTick>& ticks)
    {
        double w = 0;
        for (const auto& t : ticks)
            w = std::max(w, fm.horizontalAdvance(t.Text));
        return w;
    }

    // Legend entries flow in rows under the title, as many to a row as fit.
    void Layout(const QRectF& area)
    {
        const QFontMetricsF fm = Metrics(p_);
        line_ = fm.height();
        yTicks_ = Ticks(axes_.Y);
        if (HasRight())
            rightTicks_ = Ticks(axes_.Right);
        const double gap = line_ * 0.35;
        const double left = area.left() + line_ + gap + WidestText(fm, yTicks_) + gap;
        const double right = HasRight() ? area.right() - (line_ + gap + WidestText(fm, rightTicks_) + gap)
                                        : area.right() - fm.horizontalAdvance(QStringLiteral("0000-00-00")) / 2;
        swatch_ = QSizeF(std::max(Mm(p_, 5), line_ * 1.8), line_ * 0.8);
        double x = left, y = area.top() + line_ * 1.3;
        for (const auto& e : axes_.Legend) {
            // A little slack: eliding measures by whole glyph positions.
            const double w =
                std::min(swatch_.width() + gap + fm.horizontalAdvance(e.Text) + line_ * 0.3, area.right() - left);
            if (x > left && x + w > area.right()) {
                x = left;
                y += line_ * 1.2;
            }
            legend_.push_back(QRectF(x, y, w, line_));
            x += w + line_ * 1.2;
        }
        const double top = axes_.Legend.empty() ? y : y + line_ * 1.5;
        const double bottom = area.bottom() - line_ * 2.6;
        plot_ = QRectF(QPointF(left, top), QPointF(std::max(right, left + 1), std::max(bottom, top + 1)));
        xTicks_ = axes_.TimeAxis ? TimeTicks(axes_.X, plot_.width(), fm) : Ticks(axes_.X);
    }

    void DrawAxes(const QRectF& area)
    {
        QPainter& p = p_;
        const QFontMetricsF fm = Metrics(p);
        // A pen unlike the default: an SVG takes a text's colour from the
        // last change of pen, and would leave the title without one.
        p.setPen(QPen(Qt::black, 0));
        p.drawText(QRectF(area.left(), area.top(), area.width(), line_ * 1.3), Qt::AlignHCenter | Qt::AlignTop,
                   axes_.Title);
        QPen grid(QColor(220, 220, 220), 0);
        p.setPen(grid);
        for (const auto& t : yTicks_)
            p.drawLine(QPointF(plot_.left(), Y(t.At)), QPointF(plot_.right(), Y(t.At)));
        for (const auto& t : xTicks_)
            if (X(t.At) >= plot_.left() && X(t.At) <= plot_.right())
                p.drawLine(QPointF(X(t.At), plot_.top()), QPointF(X(t.At), plot_.bottom()));
        p.setPen(QPen(Qt::black, 0));
        p.drawRect(plot_);
        const double gap = line_ * 0.35;
        for (const auto& t : yTicks_)
            p.drawText(QRectF(area.left(), Y(t.At) - line_ / 2, plot_.left() - area.left() - gap, line_),
                       Qt::AlignRight | Qt::AlignVCenter, t.Text);
        for (const auto& t : rightTicks_)
            p.drawText(QRectF(plot_.right() + gap, Y(t.At, TAxis::Right) - line_ / 2, area.right(), line_),
                       Qt::AlignLeft | Qt::AlignVCenter, t.Text);
        for (const auto& t : xTicks_) {
            // Centred under its tick, but never past the plot's area.
            const double w = fm.horizontalAdvance(t.Text);
            const double x = std::clamp(X(t.At) - w / 2, area.left(), area.right() - w);
            p.drawLine(QPointF(X(t.At), plot_.bottom()), QPointF(X(t.At), plot_.bottom() + gap / 2));
            p.drawText(QRectF(x, plot_.bottom() + gap / 2, w, line_), Qt::AlignLeft, t.Text);
        }
        p.drawText(QRectF(plot_.left(), plot_.bottom() + line_ * 1.1, plot_.width(), line_), Qt::AlignHCenter,
                   axes_.XTitle);
        VerticalTitle(axes_.YTitle, area.left());
        if (HasRight())
            VerticalTitle(axes_.RightTitle, area.right() - line_);
    }

    // A title turned to read upwards, in a column one line wide from x.
    void VerticalTitle(const QString& title, double x)
    {
        p_.save();
        p_.translate(x, plot_.center().y());
        p_.rotate(-90);
        p_.drawText(QRectF(-plot_.height() / 2 - line_ * 2, 0, plot_.height() + line_ * 4, line_), Qt::AlignHCenter,
                    title);
        p_.restore();
    }

    void DrawLegend()
    {
        const QFontMetricsF fm = Metrics(p_);
        for (std::size_t i = 0; i < legend_.size(); ++i) {
            const QRectF& at = legend_[i];
            const QRectF box(at.left(), at.center().y() - swatch_.height() / 2, swatch_.width(), swatch_.height());
            p_.save();
            axes_.Legend[i].Swatch(p_, box);
            p_.restore();
            p_.setPen(Qt::black);
            const QRectF text(box.right() + line_ * 0.35, at.top(), at.right() - box.right() - line_ * 0.35, line_);
            p_.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                        fm.elidedText(axes_.Legend[i].Text, Qt::ElideRight, text.width()));
        }
    }

    QPainter& p_;
    TPlotAxes axes_;
    double line_ = 0;
    QSizeF swatch_;
    QRectF plot_;
    std::vector<TTick> xTicks_, yTicks_, rightTicks_;
    std::vector<QRectF> legend_;
};

enum class TMarker { None, Dot, Ring, Square, Triangle };

// How a series shows: colour, dash pattern and marker, the width on a 96 dpi
// screen.
struct TStyle {
    QColor Color;
    Qt::PenStyle Dash = Qt::SolidLine;
    TMarker Marker = TMarker::None;
    double Width = 1.5;
};

// Cosmetic pens and plain polylines: a unit with a thousand read-outs draws
// as fast as one with ten.
QPen StylePen(const QPainter& p, const TStyle& s)
{
    QPen pen(s.Color, Px(p, s.Width), s.Dash);
    pen.setCosmetic(true);
    return pen;
}

void DrawMarker(QPainter& p, TMarker m, const QPointF& at, double r)
{
    switch (m) {
    case TMarker::None: return;
    case TMarker::Dot:
    case TMarker::Ring: p.drawEllipse(at, r, r); return;
    case TMarker::Square: p.drawRect(QRectF(at.x() - r * 0.9, at.y() - r * 0.9, r * 1.8, r * 1.8)); return;
    case TMarker::Triangle: {
        const QPointF corners[] = {at + QPointF(0, -r * 1.2), at + QPointF(r * 1.1, r * 0.8),
                                   at + QPointF(-r * 1.1, r * 0.8)};
        p.drawConvexPolygon(corners, 3);
        return;
    }
    }
}

// Markers in the series' colour with a solid outline; a ring is hollow.
void DrawMarkers(QPainter& p, const TStyle& s, const std::vector<QPointF>& at)
{
    if (s.Marker == TMarker::None)
        return;
    QPen pen(s.Color, Px(p, 1));
    pen.setCosmetic(true);
    p.setPen(pen);
    p.setBrush(s.Marker == TMarker::Ring ? QBrush(Qt::white) : QBrush(s.Color));
    for (const QPointF& a : at)
        DrawMarker(p, s.Marker, a, Px(p, 2.4));
}

// A legend swatch of a line: the line across the box, its marker in the middle.
std::function<void(QPainter&, const QRectF&)> LineSwatch(const TStyle& s)
{
    return [s](QPainter& p, const QRectF& box) {
        p.setPen(StylePen(p, s));
        p.drawLine(QPointF(box.left(), box.center().y()), QPointF(box.right(), box.center().y()));
        DrawMarkers(p, s, {box.center()});
    };
}

// Draws a line through the values, broken at every segment start and where a
// value is missing, then the markers over it where they can be told apart.
void SeriesLine(QPainter& p, const TFrame& f, const std::vector<TTrendRow>& trend,
                const std::function<double(const TTrendRow&)>& value, const TStyle& style, TAxis axis = TAxis::Left)
{
    p.setPen(StylePen(p, style));
    const bool markers = trend.size() <= 150;
    std::vector<QPointF> marks;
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
        const QPointF at(f.X(static_cast<double>(trend[i].TakenAt)), f.Y(v, axis));
        if (markers)
            marks.push_back(at);
        // Within one pixel column only the first, the lowest, the highest
        // and the last point show: more read-outs than pixels draw no slower.
        const int n = static_cast<int>(run.size());
        if (n >= 4 && std::floor(run[n - 1].x()) == std::floor(at.x()) &&
            std::floor(run[n - 2].x()) == std::floor(at.x()) && std::floor(run[n - 4].x()) == std::floor(at.x())) {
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
        run << at;
    }
    flush();
    DrawMarkers(p, style, marks);
}

void SegmentBreaks(QPainter& p, const TFrame& f, const std::vector<TTrendRow>& trend)
{
    QPen pen(Qt::darkGray, Px(p, 1), Qt::DashLine);
    pen.setCosmetic(true);
    p.setPen(pen);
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

const QString kDateTitle = QStringLiteral("date of read-out");

}  // namespace

void DrawCounterPlot(QPainter& p, const QRectF& area, const std::vector<TTrendRow>& trend)
{
    const TStyle frw{kFrw, Qt::SolidLine, TMarker::Dot};
    const TStyle bkw{kBkw, Qt::DashLine, TMarker::Square};
    const TStyle aborts{kAbort, Qt::DashDotLine, TMarker::Triangle};
    const TStyle cycles{kCycles, Qt::DotLine, TMarker::None, 1.8};
    TPlotAxes axes;
    axes.Title = QStringLiteral("Counters");
    axes.XTitle = kDateTitle;
    axes.YTitle = QStringLiteral("overruns, abortions (count)");
    axes.RightTitle = QStringLiteral("cycles");
    axes.X = TimeRange(trend);
    axes.TimeAxis = true;
    for (const auto& t : trend) {
        axes.Y.Take(static_cast<double>(t.OverrunsFrw));
        axes.Y.Take(static_cast<double>(t.OverrunsBkw));
        axes.Y.Take(static_cast<double>(t.Aborts));
        axes.Right.Take(static_cast<double>(t.Cycles));
    }
    axes.Legend = {{QStringLiteral("overruns fwd"), LineSwatch(frw)},
                   {QStringLiteral("overruns bwd"), LineSwatch(bkw)},
                   {QStringLiteral("abortions"), LineSwatch(aborts)},
                   {QStringLiteral("cycles (right axis)"), LineSwatch(cycles)}};
    TFrame f(p, area, std::move(axes));
    SegmentBreaks(p, f, trend);
    SeriesLine(
        p, f, trend, [](const TTrendRow& t) { return static_cast<double>(t.Cycles); }, cycles, TAxis::Right);
    SeriesLine(
        p, f, trend, [](const TTrendRow& t) { return static_cast<double>(t.OverrunsFrw); }, frw);
    SeriesLine(
        p, f, trend, [](const TTrendRow& t) { return static_cast<double>(t.OverrunsBkw); }, bkw);
    SeriesLine(
        p, f, trend, [](const TTrendRow& t) { return static_cast<double>(t.Aborts); }, aborts);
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

// The band of one direction filled in a light shade of its colour, one
// polygon per segment.
void FillBand(QPainter& p, const TFrame& f, const std::vector<TTrendRow>& trend, TAngleMember member,
              const QColor& color)
{
    QColor fill = color;
    fill.setAlpha(40);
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

double HatchGap(const QPainter& p) { return std::max(Px(p, 5), Mm(p, 1.2)); }

// The band of one direction hatched with thin upright strokes, placed by the
// page and not by the read-outs, so that a band of thousands of read-outs
// costs no more strokes than one of ten; where another band lies under it,
// that one still shows between the strokes.
void HatchBand(QPainter& p, const TFrame& f, const std::vector<TTrendRow>& trend, TAngleMember member,
               const QColor& color)
{
    const double gap = HatchGap(p);
    std::vector<QLineF> strokes;
    for (std::size_t k = 1; k < trend.size(); ++k) {
        const TAngleStats& a = trend[k - 1].*member;
        const TAngleStats& b = trend[k].*member;
        const double x0 = f.X(static_cast<double>(trend[k - 1].TakenAt));
        const double x1 = f.X(static_cast<double>(trend[k].TakenAt));
        if (trend[k].Segment != trend[k - 1].Segment || !(x1 > x0) || !std::isfinite(a.Mean + a.Spread) ||
            !std::isfinite(b.Mean + b.Spread))
            continue;
        for (double x = std::ceil(x0 / gap) * gap; x < x1; x += gap) {
            const double u = (x - x0) / (x1 - x0);
            const double mean = a.Mean + u * (b.Mean - a.Mean), spread = a.Spread + u * (b.Spread - a.Spread);
            // A band too narrow to hatch shows by its outlines alone.
            if (f.Y(mean - spread) - f.Y(mean + spread) > 2 * gap)
                strokes.emplace_back(x, f.Y(mean + spread), x, f.Y(mean - spread));
        }
    }
    QPen pen(color, Px(p, 0.8));
    pen.setCosmetic(true);
    p.setPen(pen);
    p.drawLines(strokes.data(), static_cast<int>(strokes.size()));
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

// How one direction of an angle plot shows: forward filled with solid
// outlines and dots, backward hatched with dashed outlines and rings.
struct TDirection {
    TAngleMember Member;
    TStyle Mean, Edge;
    bool Hatched;
};

// The legend swatch of a direction: its band (fill or hatching, outlined)
// with the mean line across it.
std::function<void(QPainter&, const QRectF&)> BandSwatch(const TDirection& d)
{
    return [d](QPainter& p, const QRectF& box) {
        if (d.Hatched) {
            QPen pen(d.Mean.Color, Px(p, 0.8));
            pen.setCosmetic(true);
            p.setPen(pen);
            for (double x = box.left() + HatchGap(p) / 2; x < box.right(); x += HatchGap(p))
                p.drawLine(QPointF(x, box.top()), QPointF(x, box.bottom()));
        } else {
            QColor fill = d.Mean.Color;
            fill.setAlpha(40);
            p.fillRect(box, fill);
        }
        p.setPen(StylePen(p, d.Edge));
        p.drawLine(box.topLeft(), box.topRight());
        p.drawLine(box.bottomLeft(), box.bottomRight());
        p.setPen(StylePen(p, d.Mean));
        p.drawLine(QPointF(box.left(), box.center().y()), QPointF(box.right(), box.center().y()));
    };
}

}  // namespace

void DrawAnglePlot(QPainter& p, const QRectF& area, const std::vector<TTrendRow>& trend, TAnglePlot which)
{
    const bool stop = which == TAnglePlot::Stop;
    const TDirection frw{stop ? &TTrendRow::StopFrw : &TTrendRow::BrakeFrw,
                         {kFrw, Qt::SolidLine, TMarker::Dot, 1.6},
                         {kFrw, Qt::SolidLine, TMarker::None, 0.8},
                         false};
    const TDirection bkw{stop ? &TTrendRow::StopBkw : &TTrendRow::BrakeBkw,
                         {kBkw, Qt::DashLine, TMarker::Ring, 1.6},
                         {kBkw, Qt::DashLine, TMarker::None, 0.8},
                         true};
    TPlotAxes axes;
    axes.Title =
        stop ? QStringLiteral("Stop angle, mean \u00b1 spread") : QStringLiteral("Brake angle, mean \u00b1 spread");
    axes.XTitle = kDateTitle;
    axes.YTitle = QStringLiteral("angle (\u00b0)");
    axes.X = TimeRange(trend);
    axes.Y = AngleRange(trend, frw.Member, bkw.Member);
    axes.TimeAxis = true;
    axes.Legend = {{QStringLiteral("forward"), BandSwatch(frw)}, {QStringLiteral("backward"), BandSwatch(bkw)}};
    TFrame f(p, area, std::move(axes));
    SegmentBreaks(p, f, trend);
    // Both bands first, each outlined, then both means over them: no band
    // hides the other's line.
    for (const TDirection& d : {frw, bkw}) {
        if (d.Hatched)
            HatchBand(p, f, trend, d.Member, d.Mean.Color);
        else
            FillBand(p, f, trend, d.Member, d.Mean.Color);
        const TAngleMember m = d.Member;
        SeriesLine(
            p, f, trend, [m](const TTrendRow& t) { return (t.*m).Mean + (t.*m).Spread; }, d.Edge);
        SeriesLine(
            p, f, trend, [m](const TTrendRow& t) { return (t.*m).Mean - (t.*m).Spread; }, d.Edge);
    }
    for (const TDirection& d : {frw, bkw}) {
        const TAngleMember m = d.Member;
        SeriesLine(
            p, f, trend, [m](const TTrendRow& t) { return (t.*m).Mean; }, d.Mean);
    }
}

QString ReadoutLabel(std::int64_t id, std::int64_t takenAt, const QString& role)
{
    QString label = QStringLiteral("#%1 of %2")
                        .arg(id)
                        .arg(QDateTime::fromSecsSinceEpoch(takenAt).toString(QStringLiteral("yyyy-MM-dd")));
    if (!role.isEmpty())
        label += QStringLiteral(" (%1)").arg(role);
    return label;
}

namespace {

using TCounts = std::array<std::int32_t, CycleSlotCount>;
using TShares = std::array<double, CycleSlotCount>;

// Each slot's share of the read-out's cycles, in percent.
TShares SharesOf(const TCounts& counts)
{
    double total = 0;
    for (const auto c : counts)
        total += std::max(0, c);
    TShares share{};
    for (int i = 0; i < CycleSlotCount; ++i)
        share[i] = total > 0 ? 100.0 * std::max(0, counts[i]) / total : 0.0;
    return share;
}

constexpr double kHalfSlot = 0.05;

// The slots that count anything in either histogram, a slot more either
// side and at least a second wide: the time axis shows where the cycles are.
TRange SlotRange(const TShares& a, const TShares& b)
{
    TRange x;
    for (int i = 0; i < CycleSlotCount; ++i)
        if (a[i] > 0 || b[i] > 0) {
            x.Take(SlotSeconds(std::max(0, i - 1)) - kHalfSlot);
            x.Take(SlotSeconds(std::min(CycleSlotCount - 1, i + 1)) + kHalfSlot);
        }
    if (!std::isfinite(x.Lo)) {
        x.Take(SlotSeconds(0) - kHalfSlot);
        x.Take(SlotSeconds(CycleSlotCount - 1) + kHalfSlot);
    }
    const double widen = std::max(0.0, 1.0 - (x.Hi - x.Lo)) / 2;
    x.Lo -= widen;
    x.Hi += widen;
    return x;
}

// Outlined bars hatched with level strokes; the strokes lie at the same
// heights in every bar, so that they read as one hatching.
void HatchedBars(QPainter& p, const TFrame& f, const TShares& share, const QColor& color)
{
    const double gap = HatchGap(p);
    QPen thin(color, Px(p, 0.8));
    thin.setCosmetic(true);
    QPen outline(color, Px(p, 1.2));
    outline.setCosmetic(true);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < CycleSlotCount; ++i) {
        if (share[i] <= 0)
            continue;
        const double s = SlotSeconds(i);
        const QRectF bar(QPointF(f.X(s - kHalfSlot), f.Y(share[i])), QPointF(f.X(s + kHalfSlot), f.Y(0)));
        p.setPen(thin);
        for (double y = f.Y(0) - gap; y > bar.top(); y -= gap)
            p.drawLine(QPointF(bar.left(), y), QPointF(bar.right(), y));
        p.setPen(outline);
        p.drawRect(bar);
    }
}

// The histogram's outline as one bold step line, over the slots inside
// `shown` only: an SVG does not clip it to the plot.
void StepLine(QPainter& p, const TFrame& f, const TShares& share, const TRange& shown, const TStyle& style)
{
    QPolygonF steps;
    for (int i = 0; i < CycleSlotCount; ++i) {
        const double s = SlotSeconds(i);
        if (s - kHalfSlot < shown.Lo - 1e-9 || s + kHalfSlot > shown.Hi + 1e-9)
            continue;
        steps << QPointF(f.X(s - kHalfSlot), f.Y(share[i])) << QPointF(f.X(s + kHalfSlot), f.Y(share[i]));
    }
    p.setPen(StylePen(p, style));
    p.drawPolyline(steps);
}

}  // namespace

void DrawHistogramOverlay(QPainter& p, const QRectF& area, const TCounts& first, const QString& firstLabel,
                          const TCounts& second, const QString& secondLabel)
{
    const bool one = firstLabel == secondLabel;
    const TShares a = SharesOf(first), b = one ? a : SharesOf(second);
    const TStyle step{kBkw, Qt::SolidLine, TMarker::None, 2.4};
    TPlotAxes axes;
    axes.Title = QStringLiteral("Cycle times");
    axes.XTitle = QStringLiteral("cycle time (s)");
    axes.YTitle = QStringLiteral("share of cycles (%)");
    const TRange shown = SlotRange(a, b);
    axes.X = shown;
    axes.Y.Take(0);
    for (int i = 0; i < CycleSlotCount; ++i) {
        axes.Y.Take(a[i]);
        axes.Y.Take(b[i]);
    }
    axes.Legend.push_back({firstLabel, [](QPainter& q, const QRectF& box) {
                               const double gap = HatchGap(q);
                               q.setPen(QPen(kFrw, Px(q, 0.8)));
                               for (double y = box.bottom() - gap / 2; y > box.top(); y -= gap)
                                   q.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
                               q.setPen(QPen(kFrw, Px(q, 1.2)));
                               q.setBrush(Qt::NoBrush);
                               q.drawRect(box);
                           }});
    if (!one)
        axes.Legend.push_back({secondLabel, LineSwatch(step)});
    TFrame f(p, area, std::move(axes));
    HatchedBars(p, f, a, kFrw);
    if (!one)
        StepLine(p, f, b, shown, step);
}
