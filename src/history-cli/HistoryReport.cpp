/*
 * Writes a trend report for one unit as a PDF: summary pages first, then a final page of plots.
 * WriteHistoryReport derives the trend and health from the read-outs and builds the summary as
 * TBlock values, each a measured height plus a drawing closure. TReportPages first counts the
 * pages those blocks need, so every header can print "page n of m", and then places the blocks
 * down the pages with the same fitting rule. The whole PDF is built in memory and handed to
 * WriteFileWhole only after the painter and writer are finished. DescriptionOf supplies the
 * header's description from a read-out's kept bytes.
 */
#include "history-cli/HistoryReport.h"

#include <QBuffer>
#include <QDateTime>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <functional>

#include "common/ProgramInfo.h"
#include "common/WholeFile.h"
#include "history/RuleValues.h"
#include "print/HistoryPlots.h"
#include "unit/DataFile.h"

namespace {

// Both read seconds since the epoch through QDateTime, which gives local time; Date feeds the
// header and labels, and Day feeds the two-line column headings of the table.
QString Date(std::int64_t t) { return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd HH:mm")); }
QString Day(std::int64_t t) { return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd")); }

// Pass is green, Warn amber and Alarm red; black is reached only for a value outside these three
// cases.
QColor LevelColor(THealthLevel level)
{
    switch (level) {
    case THealthLevel::Pass: return QColor(0, 130, 0);
    case THealthLevel::Warn: return QColor(190, 120, 0);
    case THealthLevel::Alarm: return QColor(200, 0, 0);
    }
    return Qt::black;
}

// What heads every page.
struct THeader {
    // PrintedOn is always set. Location, Firmware and Period stay empty when there are no
    // read-outs, and the header then shows "-" for them.
    QString Unit, Location, Description, Firmware, Period, PrintedOn;
};

THeader HeaderOf(const std::string& unit, const std::vector<TReadoutRow>& readouts, const std::string& description)
{
    THeader h;
    // The code takes front as the first read-out and back as the latest, so the unit argument
    // names the unit only when the list is empty.
    h.Unit = QString::fromStdString(readouts.empty() ? unit : readouts.back().Unit.Name);
    h.PrintedOn = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // A description of several lines reads as one on a header line.
    h.Description = QString::fromStdString(description).simplified();
    if (readouts.empty())
        return h;
    const TReadoutRow& first = readouts.front();
    const TReadoutRow& last = readouts.back();
    h.Location = QString::fromStdString(last.Location);
    h.Firmware = QString::fromStdString(last.Values.Firmware);
    // For example, firmware 2.3 on the latest read-out and 2.1 on the first gives "2.3 (first
    // read-out: 2.1)".
    if (first.Values.Firmware != last.Values.Firmware)
        h.Firmware += QStringLiteral(" (first read-out: %1)").arg(QString::fromStdString(first.Values.Firmware));
    h.Period =
        QStringLiteral("%1 to %2, %3 read-outs").arg(Date(first.TakenAt), Date(last.TakenAt)).arg(readouts.size());
    return h;
}

// A piece of page 1 that stays on one page: its height and how it is drawn
// with its top at y.
struct TBlock {
    // Place advances by Height alone, so this must match what Draw paints; anything drawn lower
    // overlaps the next block.
    double Height;
    // The closures hold the painter and TReportPages by reference, so a block may be drawn only
    // while both still live.
    std::function<void(double y)> Draw;
};

// The pages of one report on one painter: the header of each, and blocks
// placed down the page, a new page where the next one does not fit.
class TReportPages {
public:
    // line_ is the font height measured on the PDF writer, so it and every distance derived from
    // it are in the writer's device units.
    TReportPages(QPdfWriter& pdf, QPainter& p, const QFont& font, THeader header)
        : pdf_(pdf), p_(p), font_(font), header_(std::move(header)),
          page_(QPointF(0, 0), QSizeF(pdf.width(), pdf.height())), line_(QFontMetricsF(font, &pdf).height())
    {}

    QPainter& Painter() { return p_; }
    const QRectF& Page() const { return page_; }
    double Line() const { return line_; }
    const QFont& Font() const { return font_; }
    // Where a page's own content begins, below the header.
    double ContentTop() const { return page_.top() + line_ * 5.2; }

    // The pages the blocks take, for "page n of m" before any is drawn.
    int PagesFor(const std::vector<TBlock>& blocks) const
    {
        // This must apply the same test as Place, or the page counts in the headers disagree with
        // the pages drawn. With ContentTop 100, bottom 1000 and heights 500, 500, 300: y reaches
        // 600; 600+500 > 1000 starts page 2 at 100, so y is 600 again; 600+300 fits, giving 2
        // pages.
        int pages = 1;
        double y = ContentTop();
        for (const auto& b : blocks) {
            // The y > ContentTop() test keeps a block taller than a page on the page it starts on,
            // where it runs past the bottom, instead of pushing it onto empty pages without end.
            if (y + b.Height > page_.bottom() && y > ContentTop()) {
                ++pages;
                y = ContentTop();
            }
            y += b.Height;
        }
        return pages;
    }

    // Place draws no header of its own, so NewPage must already have begun the first page.
    void Place(const std::vector<TBlock>& blocks)
    {
        double y = ContentTop();
        for (const auto& b : blocks) {
            if (y + b.Height > page_.bottom() && y > ContentTop()) {
                NewPage();
                y = ContentTop();
            }
            b.Draw(y);
            y += b.Height;
        }
    }

    // count_ starts at 1. It must be set before the first NewPage, because each header prints the
    // count as it stands at that moment.
    void SetPageCount(int count) { count_ = count; }

    // Begins the next page (the first needs none) and draws its header.
    void NewPage()
    {
        // The painter opened on the writer already has a first page, so only the second and later
        // calls ask the writer for another.
        if (number_ > 0)
            pdf_.newPage();
        ++number_;
        DrawHeader();
    }

private:
    void DrawHeader()
    {
        QPainter& p = p_;
        p.save();
        QFont title = font_;
        title.setPointSizeF(font_.pointSizeF() * 1.4);
        title.setBold(true);
        const QString number = QStringLiteral("page %1 of %2").arg(number_).arg(count_);
        const QFontMetricsF fm(font_, &pdf_);
        // The number's width plus one line of gap is kept free on the right, and the title is
        // elided to the rest so it cannot run into the number.
        const double numberWidth = fm.horizontalAdvance(number) + line_;
        p.setFont(title);
        p.setPen(Qt::black);
        const QRectF titleBox(page_.left(), page_.top(), page_.width() - numberWidth, line_ * 1.5);
        p.drawText(
            titleBox, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(title, &pdf_)
                .elidedText(QStringLiteral("Trend report: %1").arg(header_.Unit), Qt::ElideRight, titleBox.width()));
        p.setFont(font_);
        p.drawText(QRectF(page_.right() - numberWidth, page_.top(), numberWidth, line_ * 1.5),
                   Qt::AlignRight | Qt::AlignVCenter, number);
        // Row k sits at 1.6+k lines, just below the 1.5-line title box, and each row is elided to
        // the page width.
        const auto row = [&](int k, const QString& text) {
            const QRectF box(page_.left(), page_.top() + line_ * (1.6 + k), page_.width(), line_);
            p.drawText(box, Qt::AlignLeft, fm.elidedText(text, Qt::ElideRight, box.width()));
        };
        const auto orNone = [](const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; };
        row(0, QStringLiteral("Location: %1     Firmware: %2").arg(orNone(header_.Location), orNone(header_.Firmware)));
        row(1, QStringLiteral("Description: %1").arg(orNone(header_.Description)));
        // PrintedOn is never empty, so it skips orNone.
        row(2, QStringLiteral("Period: %1     Printed on: %2").arg(orNone(header_.Period), header_.PrintedOn));
        p.setPen(QPen(Qt::black, line_ * 0.05));
        const double rule = page_.top() + line_ * 4.8;
        p.drawLine(QPointF(page_.left(), rule), QPointF(page_.right(), rule));
        p.restore();
    }

    QPdfWriter& pdf_;
    QPainter& p_;
    QFont font_;
    THeader header_;
    QRectF page_;
    double line_;
    int number_ = 0, count_ = 1;
};

// The health in words and colour, against which read-outs.
TBlock HealthBlock(TReportPages& r, const std::vector<TTrendRow>& trend, const THealthReport& health)
{
    QPainter& p = r.Painter();
    QFont big = r.Font();
    big.setPointSizeF(r.Font().pointSizeF() * 1.6);
    big.setBold(true);
    const double line = r.Line();
    // The label and fonts are captured by value, so the block no longer needs trend after this
    // point. With read-outs present, health.Baseline must be a valid index into trend.
    const QString against = trend.empty()
                                ? QStringLiteral("no read-outs")
                                : QStringLiteral("the latest read-out %1 against the baseline %2 (%3 read-outs)")
                                      .arg(ReadoutLabel(trend.back().Id, trend.back().TakenAt),
                                           ReadoutLabel(trend[health.Baseline].Id, trend[health.Baseline].TakenAt))
                                      .arg(health.BaselineRows);
    // 3.2 lines: 1.8 for the large heading, then the line of text at 1.9 lines, and the rest as a
    // gap.
    return {line * 3.2, [&p, &r, big, line, against, level = health.Level](double y) {
                p.save();
                p.setFont(big);
                p.setPen(LevelColor(level));
                p.drawText(QRectF(r.Page().left(), y, r.Page().width(), line * 1.8), Qt::AlignLeft | Qt::AlignVCenter,
                           QStringLiteral("Health: %1").arg(QString::fromLatin1(LevelName(level)).toUpper()));
                p.setFont(r.Font());
                p.setPen(Qt::black);
                p.drawText(QRectF(r.Page().left(), y + line * 1.9, r.Page().width(), line), Qt::AlignLeft, against);
                p.restore();
            }};
}

// One finding: its level in a column of its own, the reason wrapped beside it.
TBlock FindingBlock(TReportPages& r, const THealthFinding& f)
{
    QPainter& p = r.Painter();
    const double indent = r.Line() * 4;
    const QString reason = QString::fromStdString(f.Reason);
    // The height comes from wrapping the reason to the width left of the 4-line level column; a
    // quarter line of gap is then added below it.
    const double height =
        p.boundingRect(QRectF(0, 0, r.Page().width() - indent, r.Page().height()), Qt::TextWordWrap, reason).height();
    return {height + r.Line() * 0.25, [&p, &r, indent, reason, level = f.Level](double y) {
                p.save();
                QFont bold = r.Font();
                bold.setBold(true);
                p.setFont(bold);
                p.setPen(LevelColor(level));
                // drawText at a point places the baseline there, so the ascent is added to bring
                // the top of the text to y.
                p.drawText(QPointF(r.Page().left(), y + QFontMetricsF(bold, p.device()).ascent()),
                           QString::fromLatin1(LevelName(level)));
                p.setFont(r.Font());
                p.setPen(Qt::black);
                p.drawText(QRectF(r.Page().left() + indent, y, r.Page().width() - indent, r.Page().height()),
                           Qt::TextWordWrap, reason);
                p.restore();
            }};
}

// Two decimals. With sign, only positive values gain "+": 1.5 gives "+1.50", -0.25 gives "-0.25",
// and 0 gives "0.00". A missing or non-finite value gives "-".
QString Number(const std::optional<double>& v, bool sign)
{
    if (!v || !std::isfinite(*v))
        return QStringLiteral("-");
    const QString text = QString::number(*v, 'f', 2);
    return sign && *v > 0 ? QStringLiteral("+") + text : text;
}

// One row of the table of values: the name with its unit, then the columns
// right-aligned. The header row takes two lines, bold and ruled below.
TBlock TableRow(TReportPages& r, const std::array<QString, 4>& cells, bool head, bool shade)
{
    QPainter& p = r.Painter();
    const double line = r.Line();
    // The header row needs 2.4 lines for its two lines of text; body rows take 1.25 lines.
    const double height = line * (head ? 2.4 : 1.25);
    return {height, [&p, &r, cells, head, shade, line, height](double y) {
                const QRectF& page = r.Page();
                // The column fractions sum to 1.0 (0.43 + 3 × 0.19), so the last column ends at
                // the right edge.
                const double widths[] = {0.43, 0.19, 0.19, 0.19};
                p.save();
                if (shade)
                    p.fillRect(QRectF(page.left(), y, page.width(), height), QColor(238, 238, 238));
                QFont font = r.Font();
                font.setBold(head);
                p.setFont(font);
                p.setPen(Qt::black);
                const QFontMetricsF fm(font, p.device());
                double x = page.left();
                for (int i = 0; i < 4; ++i) {
                    const QRectF cell(x + line * 0.3, y, page.width() * widths[i] - line * 0.6, height);
                    // Each line is elided on its own, so a two-line heading keeps both its lines.
                    QStringList lines = cells[i].split(QLatin1Char('\n'));
                    for (auto& l : lines)
                        l = fm.elidedText(l, Qt::ElideRight, cell.width());
                    // AlignBottom sets one-line values on the same bottom edge as the second line
                    // of the headings. The name column aligns left and the numbers right.
                    p.drawText(cell, Qt::AlignBottom | (i == 0 ? Qt::AlignLeft : Qt::AlignRight),
                               lines.join(QLatin1Char('\n')));
                    x += page.width() * widths[i];
                }
                if (head) {
                    p.setPen(QPen(Qt::black, line * 0.05));
                    p.drawLine(QPointF(page.left(), y + height), QPointF(page.right(), y + height));
                }
                p.restore();
            }};
}

std::vector<TBlock> TableBlocks(TReportPages& r, const std::vector<TTrendRow>& trend, const THealthReport& health)
{
    std::vector<TBlock> blocks;
    // With no read-outs there is no table, not even its title, and trend is never indexed.
    if (trend.empty())
        return blocks;
    const double line = r.Line();
    QPainter& p = r.Painter();
    blocks.push_back({line * 2, [&p, &r, line](double y) {
                          QFont bold = r.Font();
                          bold.setBold(true);
                          p.save();
                          p.setFont(bold);
                          p.drawText(QRectF(r.Page().left(), y + line * 0.6, r.Page().width(), line), Qt::AlignLeft,
                                     QStringLiteral("The values the rules use"));
                          p.restore();
                      }});
    const TTrendRow& base = trend[health.Baseline];
    const TTrendRow& last = trend.back();
    blocks.push_back(
        TableRow(r,
                 {QStringLiteral("value"), QStringLiteral("baseline #%1\n%2").arg(base.Id).arg(Day(base.TakenAt)),
                  QStringLiteral("latest #%1\n%2").arg(last.Id).arg(Day(last.TakenAt)), QStringLiteral("difference")},
                 true, false));
    bool shade = false;
    // Each row compares the baseline row with the latest row. Shading alternates starting
    // unshaded, and the header row is never shaded.
    for (const TRuleValue& v : RuleValuesOf(trend, health.Baseline, trend.size() - 1)) {
        blocks.push_back(
            TableRow(r,
                     {QStringLiteral("%1 (%2)").arg(QString::fromStdString(v.Name), QString::fromStdString(v.Unit)),
                      Number(v.First, false), Number(v.Second, false), Number(v.Difference(), true)},
                     false, shade));
        shade = !shade;
    }
    return blocks;
}

// "Checked by", "Date" and "Action taken" as boxes to write in by hand.
TBlock FieldsBlock(TReportPages& r)
{
    QPainter& p = r.Painter();
    const double line = r.Line();
    // 11 lines: 1.2 above, the 3-line boxes, a 0.6-line gap, the 6-line box, and a small margin
    // below.
    return {line * 11, [&p, &r, line](double y) {
                const QRectF& page = r.Page();
                p.save();
                p.setPen(QPen(Qt::black, line * 0.05));
                const auto field = [&](const QRectF& box, const QString& label) {
                    p.drawRect(box);
                    p.drawText(box.adjusted(line * 0.3, line * 0.1, -line * 0.3, 0), Qt::AlignLeft | Qt::AlignTop,
                               label);
                };
                const double top = y + line * 1.2, gap = line;
                // Two gaps' worth would be needed for three boxes; only one gap is taken, so
                // "Checked by" spans two thirds and "Date" one third.
                const double w = (page.width() - gap) / 3;
                field(QRectF(page.left(), top, 2 * w, line * 3), QStringLiteral("Checked by"));
                field(QRectF(page.left() + 2 * w + gap, top, w, line * 3), QStringLiteral("Date"));
                field(QRectF(page.left(), top + line * 3.6, page.width(), line * 6), QStringLiteral("Action taken"));
                p.restore();
            }};
}

// The summary's blocks, worst findings first.
std::vector<TBlock> SummaryBlocks(TReportPages& r, const std::vector<TTrendRow>& trend, const THealthReport& health)
{
    // The order is health, findings, table, then hand-filled fields; PagesFor and Place both
    // depend on this single list.
    std::vector<TBlock> blocks{HealthBlock(r, trend, health)};
    std::vector<const THealthFinding*> findings;
    for (const auto& f : health.Findings)
        findings.push_back(&f);
    // The comparison sorts by descending Level value, and stable_sort keeps the order of
    // health.Findings among findings of equal level.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const THealthFinding* a, const THealthFinding* b) { return a->Level > b->Level; });
    for (const auto* f : findings)
        blocks.push_back(FindingBlock(r, *f));
    for (auto& b : TableBlocks(r, trend, health))
        blocks.push_back(std::move(b));
    blocks.push_back(FieldsBlock(r));
    return blocks;
}

// The plots, each a quarter of what the header leaves, a little apart.
void DrawPlotsPage(TReportPages& r, const std::vector<TReadoutRow>& readouts, const std::vector<TTrendRow>& trend,
                   const THealthReport& health)
{
    QPainter& p = r.Painter();
    const QRectF& page = r.Page();
    const double top = r.ContentTop();
    // For example, with bottom 3000 and ContentTop 300, each area is 675 high less half a line of
    // gap.
    const double h = (page.bottom() - top) / 4;
    const auto area = [&](int k) { return QRectF(page.left(), top + k * h, page.width(), h - r.Line() * 0.5); };
    DrawCounterPlot(p, area(0), trend);
    DrawAnglePlot(p, area(1), trend, TAnglePlot::Stop);
    DrawAnglePlot(p, area(2), trend, TAnglePlot::Brake);
    // Without read-outs the three trend plots are still drawn, but the histogram area is left
    // empty.
    if (!readouts.empty()) {
        // health.Baseline, which was computed on trend, is used here as an index into readouts.
        const TReadoutRow& base = readouts[health.Baseline];
        const TReadoutRow& last = readouts.back();
        // One read-out only: the baseline is the latest, named once.
        const QString baseLabel =
            ReadoutLabel(base.Id, base.TakenAt,
                         base.Id == last.Id ? QStringLiteral("baseline, latest") : QStringLiteral("baseline"));
        DrawHistogramOverlay(p, area(3), base.Values.CycleCounts, baseLabel, last.Values.CycleCounts,
                             base.Id == last.Id ? baseLabel
                                                : ReadoutLabel(last.Id, last.TakenAt, QStringLiteral("latest")));
    }
}

}  // namespace

// Returns an empty string when the store has no bytes for the id or they fail to read as a data
// file; only EDataFileRead is caught, so other exceptions pass through.
std::string DescriptionOf(IHistoryStore& store, std::int64_t id)
{
    const auto bytes = store.Bytes(id);
    if (!bytes)
        return {};
    TUnitData data;
    try {
        ReadDataFile(*bytes, data);
    } catch (const EDataFileRead&) {
        // Kept bytes were read once to be kept; a report does not fail on them.
        return {};
    }
    return data.Description;
}

void WriteHistoryReport(const std::string& pdfPath, const std::string& unit, const std::vector<TReadoutRow>& readouts,
                        const std::string& description)
{
    const std::vector<TTrendRow> trend = TrendOf(readouts);
    // With no read-outs, a default THealthReport is used; otherwise health is judged on the last
    // trend row.
    const THealthReport health = trend.empty() ? THealthReport() : HealthOf(trend, trend.size() - 1);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        // At 300 dpi, line heights and block heights are in dots.
        pdf.setResolution(300);
        // 15 mm margins on every side.
        pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        const THeader header = HeaderOf(unit, readouts, description);
        pdf.setTitle(QStringLiteral("Trend report: %1").arg(header.Unit));
        pdf.setCreator(QStringLiteral("quadrelix-history ") + QLatin1String(kQuadrelixVersion));
        QPainter p(&pdf);
        // A 9-point base font; the title and health heading scale from it.
        const QFont font(QStringLiteral("DejaVu Sans"), 9);
        p.setFont(font);
        p.setRenderHint(QPainter::Antialiasing);
        TReportPages pages(pdf, p, font, header);
        const std::vector<TBlock> summary = SummaryBlocks(pages, trend, health);
        // The extra page is the plots page, which always follows the summary.
        pages.SetPageCount(pages.PagesFor(summary) + 1);
        // The first NewPage draws page 1's header, which Place expects to be there.
        pages.NewPage();
        pages.Place(summary);
        // The plots always start a page of their own, after the summary however it ends.
        pages.NewPage();
        DrawPlotsPage(pages, readouts, trend, health);
    }
    buffer.close();
    // The size is given explicitly, so the PDF bytes are passed whole, including any zero bytes.
    WriteFileWhole(pdfPath, std::string_view(buffer.data().constData(), std::size_t(buffer.data().size())));
}
