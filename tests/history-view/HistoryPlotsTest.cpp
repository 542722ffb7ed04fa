// The history plots as pixels where a reader could be misled: two spread
// bands that lie on each other must both still be seen.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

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

}  // namespace
