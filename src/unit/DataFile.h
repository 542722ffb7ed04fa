#pragma once
// The data file: 197 lines, each ending in CR LF, in Windows-1252. Composing
// one from a record and reading one into a record are pure functions; the
// desktop gathers the record from its windows and shows what was read.

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "unit/UnitData.h"

// The labelled lines of the State block (lines 9 to 53): one table that both
// composing and reading follow, so the two cannot drift apart.
enum class TStateLineKind {
    Text,              // a text field
    FirmwareRevision,  // a text field, written behind one apostrophe
    CurrentAngle,      // the current angle text
    Flag,              // "yes" or "no" for a lamp
};

struct TStateLine {
    const char* Label;  // with its closing ":"
    TStateLineKind Kind;
    std::string TUnitData::*Text = nullptr;  // Text, FirmwareRevision
    bool TUnitData::*Lamp = nullptr;         // Flag
    bool CommaToPoint = false;               // written with "." for any ","
};

inline constexpr int StateLineCount = 45;

// In the order of the file.
const std::array<TStateLine, StateLineCount>& StateLines();

// The whole file of a record. Line 8 carries dateTimeText; the angles are
// general number texts written with decimalSeparator, then with "." for ",".
std::string ComposeDataFile(const TUnitData& data, std::string_view dateTimeText,
                            std::string_view decimalSeparator = ".");

// A line that the reading rules cannot take.
class EDataFileRead : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the bytes of a whole file (UTF-8 or Windows-1252) into the record and
// marks what it reached: the head (location and description), then the State
// lines, the angle rows and the cycle-time lines. All or nothing: at the
// first line that cannot be taken it throws EDataFileRead and the record is
// unchanged.
void ReadDataFile(std::string_view bytes, TUnitData& data);
