// The history plots where a reader could be misled: two spread bands that
// lie on each other must both still be seen (pixels); dates stand along the
// whole time axis, whatever the span (the texts of an SVG drawing).

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgGenerator>

#include "print/HistoryPlots.h"

namespace {

// Five read-outs whose forward and backward brake angles have the same mean
// and spread: the bands cover each other completely.
std::vector<TTrendRow> CoveringBands()
{
    std::vector<TTrendRow> trend(5);
    for (std::size_t i = 0; i < trend.size(); ++i) {
        trend[i].Id = static_cast<std::int64_t>(i + 1);
        trend[i].TakenAt = 1'767'600'000 + static_cast<std::int64_t>(i) * 86'400;
        trend[i].BrakeFrw = {1.5, 0.5, 2.2};
        trend[i].BrakeBkw = {1.5, 0.5, 2.2};
    }
    return trend;
}

TEST(HistoryPlotsTest, BandsLyingOnEachOtherBothShow)
{
    QImage image(600, 320, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        DrawAnglePlot(p, QRectF(0, 0, 600, 320), CoveringBands(), TAnglePlot::Brake);
    }
    // A strip down the middle of the plot: the forward band's light blue
    // must show between the backward band's strokes, and those strokes in
    // their own orange; a blend of two translucent fills is neither.
    int lightBlue = 0, orange = 0;
    for (int x = 292; x < 308; ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            lightBlue += c.red() > 150 && c.blue() - c.red() > 25;
            orange += c.red() - c.blue() > 40;
        }
    EXPECT_GT(lightBlue, 16 * 40) << "the forward band is hidden";
    EXPECT_GT(orange, 100) << "the backward band is hidden";
}

// The texts of the counter plot of read-outs `step` seconds apart, with
// where each begins.
std::vector<std::pair<double, QString>> CounterPlotTexts(int count, std::int64_t step)
{
    std::vector<TTrendRow> trend(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        trend[i].TakenAt = 1'767'600'000 + i * step;
        trend[i].Cycles = 100000 + 1000 * i;  // no tick of it reads as a year
        trend[i].OverrunsFrw = i;
    }
    QBuffer buffer;
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(800, 300));
    {
        QPainter p(&svg);
        DrawCounterPlot(p, QRectF(0, 0, 800, 300), trend);
    }
    static const QRegularExpression text(R"re(<text [^>]*\bx="([-\d.]+)"[^>]*>([^<]*)</text>)re");
    std::vector<std::pair<double, QString>> texts;
    for (auto it = text.globalMatch(QString::fromUtf8(buffer.data())); it.hasNext();) {
        const auto m = it.next();
        texts.emplace_back(m.captured(1).toDouble(), m.captured(2).trimmed());
    }
    return texts;
}

TEST(HistoryPlotsTest, DatesStandAlongTheWholeTimeAxis)
{
    const struct {
        const char* Span;
        int Count;
        std::int64_t Step;
        const char* Label;
    } spans[] = {
        {"six hours", 7, 3600, R"(^\d\d-\d\d \d\d:\d\d$)"},
        {"ten days", 10, 86'400, R"(^\d{4}-\d\d-\d\d$)"},
        {"ten weeks", 11, 7 * 86'400, R"(^\d{4}-\d\d-\d\d$|^\d{4}-\d\d$)"},
        {"three years", 12, 100 * 86'400, R"(^\d{4}(-\d\d)?$)"},
    };
    for (const auto& s : spans) {
        SCOPED_TRACE(s.Span);
        const QRegularExpression label(QString::fromLatin1(s.Label));
        std::vector<std::pair<double, QString>> dates;
        for (const auto& t : CounterPlotTexts(s.Count, s.Step))
            if (label.match(t.second).hasMatch())
                dates.push_back(t);
        ASSERT_GE(dates.size(), 3u);
        // Left to right, each later than the one before, and across the
        // plot, not bunched at one end.
        for (std::size_t i = 1; i < dates.size(); ++i) {
            EXPECT_LT(dates[i - 1].first, dates[i].first);
            EXPECT_LT(dates[i - 1].second, dates[i].second);
        }
        EXPECT_LT(dates.front().first, 800 * 0.35);
        EXPECT_GT(dates.back().first, 800 * 0.6);
    }
}

}  // namespace
