#pragma once
// The three pages of the printed report on a report canvas: the record the
// windows show at this moment, laid out by the core, drawn item by item.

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

// The three pages of what the windows show, from the first text of page 1 to
// the footer of page 3, with a new page between them. The job itself is
// started and ended by the caller.
void DrawReportPages(TReportCanvas& canvas, const TReportClock& now);

// "<short date> / <time with seconds>" in the user's locale, without a zone.
QString ReportDateTimeText(const QDateTime& moment);
