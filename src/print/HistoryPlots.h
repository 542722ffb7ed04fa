#pragma once
// The plots of a unit's history, drawn with QPainter into any paint device:
// the History window's widgets, the PDF report and the web view draw the
// same pictures. A segment break (unit exchanged or reset) shows as a dashed
// vertical line, and no line runs across it. Every series differs from the
// others by its dash pattern or marker as well as by its colour, so that the
// plots read on a black-and-white print; sizes follow the device's
// resolution, so that a legend swatch is at least 4 mm wide on paper too.

#include <QPainter>
#include <QRectF>
#include <QString>
#include <vector>

#include "history/Trend.h"

// The overrun and abort counters over time (left axis), the cycle counter
// against its own axis on the right.
void DrawCounterPlot(QPainter& p, const QRectF& area, const std::vector<TTrendRow>& trend);

enum class TAnglePlot { Stop, Brake };
// The mean per direction with a band of one spread either side: forward a
// light fill, backward hatched, each with its own outline, the means over both.
void DrawAnglePlot(QPainter& p, const QRectF& area, const std::vector<TTrendRow>& trend, TAnglePlot which);

// How a legend names a read-out: "#1 of 2026-01-05 (baseline)"; no role, no
// brackets.
QString ReadoutLabel(std::int64_t id, std::int64_t takenAt, const QString& role = {});

// Two cycle-time histograms, as the share of each read-out's cycles per slot,
// so that read-outs of different length compare: the first as outlined,
// hatched bars, the second as a bold step line over them. The same label
// twice means one read-out compared with itself: drawn and named once.
void DrawHistogramOverlay(QPainter& p, const QRectF& area, const std::array<std::int32_t, CycleSlotCount>& first,
                          const QString& firstLabel, const std::array<std::int32_t, CycleSlotCount>& second,
                          const QString& secondLabel);
