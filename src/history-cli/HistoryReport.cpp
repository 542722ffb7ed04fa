#include "history-cli/HistoryReport.h"

#include <QBuffer>
#include <QDateTime>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "common/ProgramInfo.h"
#include "common/WholeFile.h"
#include "history-view/HistoryPlots.h"

namespace {

QString Date(std::int64_t t) { return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

QColor LevelColor(THealthLevel level)
{
    switch (level) {
    case THealthLevel::Pass: return QColor(0, 150, 0);
    case THealthLevel::Warn: return QColor(220, 150, 0);
    case THealthLevel::Alarm: return QColor(210, 0, 0);
    }
    return Qt::black;
}

// Word-wrapped paragraphs down the page, one below the other.
struct TTextFlow {
    QPainter& Painter;
    QRectF Page;
    double Line;
    double Y;

    void Text(const QString& s, const QColor& color = Qt::black, double indent = 0)
    {
        Painter.setPen(color);
        const QRectF box(Page.left() + indent, Y, Page.width() - indent, Page.height());
        const QRectF used = Painter.boundingRect(box, Qt::TextWordWrap, s);
        Painter.drawText(box, Qt::TextWordWrap, s);
        Y += used.height() + Line * 0.3;
    }
};

// Page 1: what the unit is and what the rules say.
void DrawSummaryPage(QPainter& p, const QRectF& page, const QFont& font, double line, const std::string& unit,
                     const std::vector<TTrendRow>& trend, const THealthReport& health)
{
    QFont title = font;
    title.setPointSize(14);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRectF(page.left(), page.top(), page.width(), line * 3), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("History of %1").arg(QString::fromStdString(unit)));
    p.setFont(font);
    TTextFlow flow{p, page, line, page.top() + line * 3};
    if (!trend.empty()) {
        flow.Text(QStringLiteral("%1 read-outs from %2 to %3; the last %4 cycles.")
                      .arg(trend.size())
                      .arg(Date(trend.front().TakenAt), Date(trend.back().TakenAt))
                      .arg(trend.back().Cycles));
        flow.Text(QStringLiteral("Health of the last read-out (#%1 of %2) against the baseline #%3 of %4: %5")
                      .arg(trend.back().Id)
                      .arg(Date(trend.back().TakenAt))
                      .arg(trend[health.Baseline].Id)
                      .arg(Date(trend[health.Baseline].TakenAt), QString::fromLatin1(LevelName(health.Level))),
                  LevelColor(health.Level));
    }
    flow.Y += line;
    for (const auto& f : health.Findings) {
        p.setPen(LevelColor(f.Level));
        p.drawText(QPointF(page.left(), flow.Y + line * 0.8), QString::fromLatin1(LevelName(f.Level)));
        flow.Text(QString::fromStdString(f.Reason), Qt::black, line * 4);
    }
}

// Page 2: the plots, each a quarter of the page.
void DrawPlotsPage(QPainter& p, const QRectF& page, const std::vector<TReadoutRow>& readouts,
                   const std::vector<TTrendRow>& trend, const THealthReport& health)
{
    const double h = page.height() / 4;
    DrawCounterPlot(p, QRectF(page.left(), page.top(), page.width(), h), trend);
    DrawAnglePlot(p, QRectF(page.left(), page.top() + h, page.width(), h), trend, TAnglePlot::Stop);
    DrawAnglePlot(p, QRectF(page.left(), page.top() + 2 * h, page.width(), h), trend, TAnglePlot::Brake);
    if (!readouts.empty()) {
        const TReadoutRow& base = readouts[health.Baseline];
        const TReadoutRow& last = readouts.back();
        DrawHistogramOverlay(p, QRectF(page.left(), page.top() + 3 * h, page.width(), h), base.Values.CycleCounts,
                             QStringLiteral("#%1 (baseline)").arg(base.Id), last.Values.CycleCounts,
                             QStringLiteral("#%1 (last)").arg(last.Id));
    }
}

}  // namespace

void WriteHistoryReport(const std::string& pdfPath, const std::string& unit, const std::vector<TReadoutRow>& readouts)
{
    const std::vector<TTrendRow> trend = TrendOf(readouts);
    const THealthReport health = trend.empty() ? THealthReport() : HealthOf(trend, trend.size() - 1);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setResolution(300);
        pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        pdf.setTitle(QStringLiteral("History of %1").arg(QString::fromStdString(unit)));
        pdf.setCreator(QStringLiteral("quadrelix-history ") + QLatin1String(kQuadrelixVersion));
        QPainter p(&pdf);
        const QRectF page(QPointF(0, 0), QSizeF(pdf.width(), pdf.height()));
        QFont font(QStringLiteral("DejaVu Sans"), 9);
        p.setFont(font);
        const double line = QFontMetricsF(font, &pdf).height();

        DrawSummaryPage(p, page, font, line, unit, trend, health);
        pdf.newPage();
        DrawPlotsPage(p, page, readouts, trend, health);
    }
    buffer.close();
    WriteFileWhole(pdfPath, std::string_view(buffer.data().constData(), std::size_t(buffer.data().size())));
}
