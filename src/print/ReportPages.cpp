#include "print/ReportPages.h"

#include "data/UnitDataView.h"
#include "print/DateTimeText.h"
#include "print/GeneralNumberText.h"
#include "print/ReportCanvas.h"

QString ReportDateTimeText(const QDateTime& moment)
{
    return DateToStr(moment.date()) + QStringLiteral(" / ") + TimeToStr(moment.time());
}

void DrawReportItems(TReportCanvas& canvas, const std::vector<TReportItem>& items)
{
    for (const TReportItem& item : items) {
        switch (item.Kind) {
        case TReportItem::Text: canvas.TextOut(item.X, item.Y, WindowText(item.Value)); break;
        case TReportItem::Bold: canvas.SetBold(item.On); break;
        case TReportItem::FontSize: canvas.SetFontSize(item.Points); break;
        case TReportItem::NewPage: canvas.NewPage(); break;
        }
    }
}

void DrawReportPages(TReportCanvas& canvas, const TReportClock& now)
{
    const auto pageDateTime = [&now] { return ReportDateTimeText(now()).toStdString(); };
    DrawReportItems(canvas, LayoutReport(GatherUnitData(), pageDateTime, DecimalSeparator()));
}
