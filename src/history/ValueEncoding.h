#pragma once
// How the history stores a read-out's lists and lamps, the same on every
// machine and every backend: a list is its length as 4 bytes, then each value,
// all little-endian (a double as its IEEE 754 bits); the lamps that are lit
// are their stable keys, separated by ",". A stored list of another length is
// refused, never read as zeros.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

std::string EncodeDoubles(std::span<const double> values);
std::string EncodeInt32s(std::span<const std::int32_t> values);
// False, and `out` untouched, when the blob does not hold exactly out.size()
// values.
bool DecodeDoubles(std::string_view blob, std::span<double> out);
bool DecodeInt32s(std::string_view blob, std::span<std::int32_t> out);

// Bit i is lamp i of LampFields(); a key no lamp has is passed over (a lamp a
// later program knows).
std::string LampKeysOf(std::uint32_t lamps);
std::uint32_t LampsOfKeys(std::string_view keys);
