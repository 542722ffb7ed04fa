#pragma once
// The trend report of one unit as a PDF: its health table, then the plots.

#include <string>
#include <vector>

#include "history/Health.h"

// Writes the PDF; an existing file is replaced only when the new one is
// complete. Throws EWholeFile (common/WholeFile.h) when it cannot be written.
// The cycle-time histograms of the baseline and of the last read-out are
// overlaid.
void WriteHistoryReport(const std::string& pdfPath, const std::string& unit, const std::vector<TReadoutRow>& readouts);
