/*
 * Draws a single progress line on standard error that overwrites itself, and removes it or leaves
 * it standing when done. drawn_ tracks whether anything is on the line.
 */
#include "readout/ProgressLine.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

#include "unit/UploadSteps.h"

// isatty answers 1 only when standard error is a terminal.
bool TProgressLine::Wanted(bool quiet) { return !quiet && ::isatty(STDERR_FILENO) == 1; }

void TProgressLine::Draw(const std::string& line)
{
    if (!enabled_)
        return;
    // Back to the start of the line, the text, and the rest of the line erased.
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void TProgressLine::Note(const std::string& text) { Draw(text); }

void TProgressLine::Bar(int percent, const std::string& step)
{
    constexpr int kWidth = 30;
    percent = std::clamp(percent, 0, 100);
    // Integer division rounds down: 50% fills 15 of 30 places, and 33% fills 9 (33*30/100 = 9.9).
    const int filled = percent * kWidth / 100;
    std::string line = "Upload [";
    line.append(std::size_t(filled), '#');
    line.append(std::size_t(kWidth - filled), '.');
    char tail[16];
    // The longest tail is "] 100% ", 7 characters, which fits the 16-byte buffer.
    std::snprintf(tail, sizeof tail, "] %3d%% ", percent);
    line += tail;
    line += step.empty() ? std::string("done") : StepWords(step);
    Draw(line);
}

void TProgressLine::Clear()
{
    // Clear does nothing when nothing has been drawn, for example when the line is disabled and
    // Draw returned early. This makes the destructor's Clear harmless.
    if (!drawn_)
        return;
    std::fprintf(stderr, "\r\x1b[K");
    std::fflush(stderr);
    drawn_ = false;
}

void TProgressLine::Keep()
{
    // Keep, like Clear, does nothing when nothing has been drawn, so no blank line is printed.
    if (!drawn_)
        return;
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    drawn_ = false;
}
