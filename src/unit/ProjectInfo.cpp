/*
 * Cuts the location and description where the dialog's boxes would stop typing, counting UTF-16
 * units with any line break as two, and gives the description CR LF breaks. The description is cut
 * before its breaks are converted; because a lone CR or LF already costs two, the converted text
 * has the counted length.
 */
#include "unit/ProjectInfo.h"

#include <algorithm>

std::string CutToEditLimit(const std::string& text, int limit)
{
    int length = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t bytes = 1;
        int cost = 1;
        if (c == '\r' || c == '\n') {
            cost = 2;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                bytes = 2;
        } else if (c >= 0xF0) {
            bytes = 4;
            cost = 2;  // a surrogate pair
        } else if (c >= 0xE0) {
            bytes = 3;
        } else if (c >= 0xC0) {
            bytes = 2;
        }
        if (length + cost > limit)
            break;
        length += cost;
        // std::min stops a sequence cut short at the end of the text from running past it.
        i = std::min(text.size(), i + bytes);
    }
    return text.substr(0, i);
}

std::string CrLfBreaks(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string ProjectLocation(const std::string& text) { return CutToEditLimit(text, kLocationLimit); }

std::string ProjectDescription(const std::string& text) { return CrLfBreaks(CutToEditLimit(text, kDescriptionLimit)); }
