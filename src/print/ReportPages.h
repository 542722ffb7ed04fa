#pragma once
// The three pages of the printed report on a report canvas: a record laid out
// by the core, drawn item by item.

#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

#include "unit/ReportLayout.h"

class TReportCanvas;

// Gives the moment a page header is drawn.
using TReportClock = std::function<QDateTime()>;

// Draws laid-out items on the canvas, in their order. Throws EPrintError.
void DrawReportItems(TReportCanvas& canvas, const std::vector<TReportItem>& items);

// The record's three pages laid out, dated by `now` in the user's locale and
// with the user's decimal separator.
std::vector<TReportItem> ReportItems(const TUnitData& data, const TReportClock& now);

// Gives the record to print; asked once the job has started, so that the
// windows' record is that of the moment the print starts.
using TReportRecord = std::function<TUnitData()>;

// The three pages of the record in one job: started, drawn from the first
// text of page 1 to the footer of page 3, and ended. On any error the job is
// given up and the error passed on.
void PrintReportJob(TReportCanvas& canvas, const TReportRecord& record, const TReportClock& now);

// "<short date> / <time with seconds>" in the user's locale, without a zone.
QString ReportDateTimeText(const QDateTime& moment);
