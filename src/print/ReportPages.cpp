/*
 * Lays out a record as report items and draws them onto a report canvas as one print job.
 * PrintReportJob starts the job, sets a 10-point font, asks for the record only after that, draws
 * the items in order and ends the job. Any exception aborts the canvas before it is thrown on.
 */
#include "print/ReportPages.h"

#include "print/DateTimeText.h"
#include "print/GeneralNumberText.h"
#include "print/ReportCanvas.h"
#include "print/TextConversion.h"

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

std::vector<TReportItem> ReportItems(const TUnitData& data, const TReportClock& now)
{
    const auto pageDateTime = [&now] { return ReportDateTimeText(now()).toStdString(); };
    return LayoutReport(data, pageDateTime, DecimalSeparator());
}

void PrintReportJob(TReportCanvas& canvas, const TReportRecord& record, const TReportClock& now)
{
    try {
        canvas.BeginDoc();
        canvas.SetFontSize(10);
        // The record is fetched only after BeginDoc has succeeded, so a job that cannot start
        // never reads it.
        DrawReportItems(canvas, ReportItems(record(), now));
        canvas.EndDoc();
    } catch (...) {
        canvas.Abort();
        throw;
    }
}
