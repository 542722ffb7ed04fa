#pragma once
// The one-line progress display on standard error: a bar with the step the
// upload works on and its percent, redrawn in place. Only on a terminal.

#include <string>

class TProgressLine {
public:
    // Draws nothing unless enabled (standard error a terminal, not --quiet).
    explicit TProgressLine(bool enabled) : enabled_(enabled) {}
    ~TProgressLine() { Clear(); }
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    // A line of text in place of the bar, e.g. while the port is searched for.
    void Note(const std::string& text);
    // The bar at percent with the step's name.
    void Bar(int percent, const std::string& step);
    // Removes what is drawn, so that a message can take the line.
    void Clear();
    // Leaves what is drawn standing and moves to the next line.
    void Keep();

    // Standard error is a terminal and --quiet was not given.
    static bool Wanted(bool quiet);

private:
    void Draw(const std::string& line);

    bool enabled_;
    bool drawn_ = false;
};
