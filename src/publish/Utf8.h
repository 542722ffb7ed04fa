#pragma once
// The record's texts are UTF-8, but a unit's reply or a file may carry any
// bytes; JSON and Prometheus both need valid UTF-8.

#include <string>
#include <string_view>

// The text with every byte that does not start or continue a well-formed
// UTF-8 sequence (overlong forms, surrogates and code points past U+10FFFF
// included) replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);
