#pragma once
// The plots of a unit's history, drawn with QPainter into any paint device:
// the History window's widgets and the PDF report draw the same pictures.
// A segment break (unit exchanged or reset) shows as a dashed vertical line,
// and no line runs across it.

#include <QPainter>
#include <QRectF>
#include <QString>
#include <vector>

#include "history/Trend.h"

// The overrun and abort counters over time (left axis), the cycle counter
// as a grey line against the right axis.
void DrawCounterPlot(QPainter& p, const QRectF& area, const std::vector<TTrendRow>& trend);

enum class TAnglePlot { Stop, Brake };
// The mean per direction with a band of one spread either side.
void DrawAnglePlot(QPainter& p, const QRectF& area, const std::vector<TTrendRow>& trend, TAnglePlot which);

// Two cycle-time histograms overlaid, as the share of each read-out's cycles
// per slot, so that read-outs of different length compare.
void DrawHistogramOverlay(QPainter& p, const QRectF& area, const std::array<std::int32_t, CycleSlotCount>& first,
                          const QString& firstLabel, const std::array<std::int32_t, CycleSlotCount>& second,
                          const QString& secondLabel);
