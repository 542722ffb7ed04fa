/*
 * Both functions write to standard error and flush it; the detail line is written only when it is
 * non-empty.
 */
#include "readout/Messages.h"

#include <cstdio>

void PrintError(const std::string& text, const std::string& detail)
{
    std::fprintf(stderr, "quadrelix-readout: %s\n", text.c_str());
    PrintDetail(detail);
}

void PrintDetail(const std::string& detail)
{
    if (!detail.empty())
        std::fprintf(stderr, "%s\n", detail.c_str());
    std::fflush(stderr);
}
