#pragma once
// The trend report of one unit as a PDF: every page headed by the unit, its
// location, description, firmware, the period and the page number; first the
// health with its findings, the values the rules use (baseline against the
// latest read-out) and fields to sign by hand, then the plots.

#include <string>
#include <vector>

#include "history/Health.h"

class IHistoryStore;

// The description in the data file of read-out `id`; empty when it cannot be
// read. Throws EHistory.
std::string DescriptionOf(IHistoryStore& store, std::int64_t id);

// Writes the PDF; an existing file is replaced only when the new one is
// complete. Throws EWholeFile (common/WholeFile.h) when it cannot be written.
// `unit` names the unit when the read-outs do not (there are none).
void WriteHistoryReport(const std::string& pdfPath, const std::string& unit, const std::vector<TReadoutRow>& readouts,
                        const std::string& description = {});
