#pragma once
// The project information (location and description) as the desktop's
// Project Information dialog takes it: typing stops at its limits, counted
// as its edit boxes count, in UTF-16 units with a line break as two (CR LF).
// Every program that names a record applies these. No Qt here.

#include <string>

inline constexpr int kLocationLimit = 70;
inline constexpr int kDescriptionLimit = 300;

// The UTF-8 text cut where typing into the box would have stopped; never
// inside a character.
std::string CutToEditLimit(const std::string& text, int limit);

// Line breaks as the description's box keeps them: CR LF, whether typed as
// CR LF, CR or LF.
std::string CrLfBreaks(const std::string& text);

// A location and a description as the dialog would have taken them.
std::string ProjectLocation(const std::string& text);
std::string ProjectDescription(const std::string& text);
