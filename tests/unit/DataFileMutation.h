#pragma once
// Random edits of a data file that keep close to its format: flipped and
// random bytes, pieces of the format inserted, runs deleted or repeated, the
// file cut short. The core's reader and the windows' File > Open are both
// driven with them.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <random>
#include <string>

inline std::string Mutate(std::string bytes, std::mt19937& random)
{
    static const std::string pieces[] = {
        ";",          "\n", "\r\n", "State:", "Statistic:",         "Cycle Times:", "yes",  "-1e309",       "49",
        "50",         "86", "\t",   "'",      std::string(1, '\0'), "\xC3",         "\xFC", "\xEF\xBB\xBF", "Location",
        "Description"};
    const int edits = 1 + int(random() % 8);
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = bytes.empty() ? 0 : random() % (bytes.size() + 1);
        switch (random() % 6) {
        case 0:  // flip a byte
            if (at < bytes.size())
                bytes[at] = char(random());
            break;
        case 1:  // delete a run
            bytes.erase(at, random() % 40);
            break;
        case 2:  // insert a piece of the format
            bytes.insert(at, pieces[random() % std::size(pieces)]);
            break;
        case 3: {  // duplicate a run somewhere else
            const std::string run = bytes.substr(at, random() % 200);
            bytes.insert(bytes.empty() ? 0 : random() % (bytes.size() + 1), run);
            break;
        }
        case 4:  // random bytes
            for (int k = int(random() % 16); k > 0; --k)
                bytes.insert(bytes.begin() + std::ptrdiff_t(std::min(at, bytes.size())), char(random()));
            break;
        case 5:  // cut the file short
            bytes.resize(at);
            break;
        }
    }
    return bytes;
}
