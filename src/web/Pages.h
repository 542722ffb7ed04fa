#pragma once
// The HTML pages of quadrelix-web. Every text from the history is escaped;
// links carry unit names percent-encoded.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "web/WebHistory.h"

std::string HtmlEscaped(std::string_view text);
// Every byte but the unreserved ones as %XX, "/" included: one path segment.
std::string PathSegment(std::string_view text);

// `live` is the history's current version: the page reloads its main part
// when the server announces another one.
std::string OverviewPage(const std::vector<TUnitStatus>& units, const std::string& live, std::int64_t now);
std::string UnitPage(const TUnitHistory& unit, const std::string& live, std::int64_t now);
std::string ReadoutPage(const TKeptReadout& readout);
std::string ErrorPage(int status, std::string_view title, std::string_view detail);
