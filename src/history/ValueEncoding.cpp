/*
 * Turns lists of doubles or int32s into byte blobs and back, and lamp bit masks into
 * comma-separated keys and back. Encode writes the count in 4 little-endian bytes, then each
 * value's bits in sizeof(T) little-endian bytes. Two int32s therefore take 4 + 2 * 4 = 12 bytes.
 * Decode checks the blob's length and count before writing a single value.
 */
#include "history/ValueEncoding.h"

#include <bit>
#include <cstring>

#include "unit/UnitData.h"

namespace {

void PutLe(std::string& out, std::uint64_t v, int bytes)
{
    // Low byte first; with bytes = 4, only the count's low 32 bits are written.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint64_t GetLe(std::string_view in, std::size_t at, int bytes)
{
    std::uint64_t v = 0;
    // Reads in bounds only because Decode has already checked the blob's exact length.
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return v;
}

template <typename T, typename ToBits>
std::string Encode(std::span<const T> values, ToBits toBits)
{
    std::string out;
    out.reserve(4 + values.size() * sizeof(T));
    PutLe(out, values.size(), 4);
    for (const T v : values)
        PutLe(out, toBits(v), sizeof(T));
    return out;
}

template <typename T, typename FromBits>
bool Decode(std::string_view blob, std::span<T> out, FromBits fromBits)
{
    if (blob.size() != 4 + out.size() * sizeof(T) || GetLe(blob, 0, 4) != out.size())
        return false;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = fromBits(GetLe(blob, 4 + i * sizeof(T), sizeof(T)));
    return true;
}

}  // namespace

std::string EncodeDoubles(std::span<const double> values)
{
    return Encode(values, [](double v) { return std::bit_cast<std::uint64_t>(v); });
}

std::string EncodeInt32s(std::span<const std::int32_t> values)
{
    // Going through uint32 keeps the sign: -1 is stored as 0xFFFFFFFF and read back as -1 by
    // DecodeInt32s.
    return Encode(values, [](std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)); });
}

bool DecodeDoubles(std::string_view blob, std::span<double> out)
{
    return Decode(blob, out, [](std::uint64_t bits) { return std::bit_cast<double>(bits); });
}

bool DecodeInt32s(std::string_view blob, std::span<std::int32_t> out)
{
    return Decode(blob, out,
                  [](std::uint64_t bits) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)); });
}

std::string LampKeysOf(std::uint32_t lamps)
{
    std::string keys;
    const auto& fields = LampFields();
    // Only bits below LampFields().size() are read; higher bits are passed over.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if ((lamps >> i) & 1u)
            keys += (keys.empty() ? "" : ",") + std::string(fields[i].Key);
    return keys;
}

std::uint32_t LampsOfKeys(std::string_view keys)
{
    std::uint32_t lamps = 0;
    const auto& fields = LampFields();
    // Each piece between commas is compared with every key. Empty pieces, such as the middle of
    // "a,,b", match none, and a repeated key sets the same bit again.
    while (!keys.empty()) {
        const std::size_t comma = keys.find(',');
        const std::string_view key = keys.substr(0, comma);
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (key == fields[i].Key)
                lamps |= 1u << i;
        keys = comma == std::string_view::npos ? std::string_view() : keys.substr(comma + 1);
    }
    return lamps;
}
