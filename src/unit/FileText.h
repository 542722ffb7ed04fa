#pragma once
// The character sets of the data file and the codec that puts a multi-line
// text on one of its lines. Texts inside the program are UTF-8; the data file
// is written in Windows-1252, the 8-bit set of the files that operators
// already keep, and reading accepts those and UTF-8 (what a modern editor
// saves).
//
// Characters are counted as the windows count them, in UTF-16 code units: a
// character outside the basic plane is two. Where a rule replaces only one
// half of such a pair, the half that stays alone is kept as a code unit of
// its own, in UTF-8's three-byte form for a surrogate, so the windows and the
// report get back exactly the text they would have made; the file's
// character set writes it "?".

#include <string>
#include <string_view>

// Windows-1252 bytes of a UTF-8 text; a character that the set lacks (a lone
// surrogate too, and any byte that is no UTF-8) becomes "?".
std::string EncodeWindows1252(std::string_view text);
// Every byte maps to one character; the five bytes that the set leaves
// unassigned map to the control characters of the same code, as Windows does.
std::string DecodeWindows1252(std::string_view bytes);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);
// The text with every byte that does not start or continue a strict UTF-8
// sequence replaced by U+FFFD: what JSON and Prometheus text need, while a
// unit's reply or a file may carry any bytes.
std::string ValidUtf8(std::string_view text);

// The text of a data file: UTF-8 (without a leading byte order mark) when the
// bytes are valid UTF-8, Windows-1252 otherwise.
std::string DecodeDataFileText(std::string_view bytes);

// The length of a UTF-8 text in UTF-16 code units.
std::size_t Utf16Length(std::string_view text);
// A UTF-8 text as UTF-16 code units and back, lone surrogates included; a
// byte that is no UTF-8 becomes U+FFFD.
std::u16string ToUtf16(std::string_view text);
std::string FromUtf16(std::u16string_view text);

// Both keep the length in UTF-16 code units: a line break CR LF travels as a
// blank and a tab.
// At each LF, the character before it becomes a blank and the LF a tab.
std::string EncodeLineBreaks(std::string_view text);
// At each tab, the character before it becomes CR and the tab LF.
std::string DecodeLineBreaks(std::string_view text);
