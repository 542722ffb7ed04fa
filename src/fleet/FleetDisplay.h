#pragma once
// What the operator sees while many units are read out. On a terminal tall
// enough, one line per unit that changes in place (waiting, reading with its
// step and percent in words, done, failed: kind and reason); otherwise, and in
// logs, one plain line per unit as it finishes.

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "fleet/Fleet.h"

class TFleetDisplay : public TFleetObserver {
public:
    // inPlace: redraw the lines on a terminal of width columns.
    TFleetDisplay(std::FILE* out, const std::vector<TInventoryUnit>& units, bool inPlace, int width = 80);

    // Whether fd is a terminal with room for rows lines; its width then.
    static bool CanDrawInPlace(int fd, std::size_t rows, int* width);

    void Changed(std::size_t unit, const TUnitStatus& status) override;
    // The plain line of a unit that finished (in place: nothing, its line shows it).
    void Finished(const TReadoutOutcome& outcome);
    // Draws the last state of every line.
    void Flush();
    // The last frame and, beneath it, in full every failure reason that its
    // line had to cut; nothing is drawn in place after it.
    void End();

    static std::string StatusText(const TUnitStatus& status);
    static std::string PlainLine(const TReadoutOutcome& outcome);

private:
    void Draw(bool force);
    std::string Line(std::size_t unit) const;

    std::FILE* out_;
    bool inPlace_;
    int width_;
    std::size_t nameWidth_ = 0, portWidth_ = 0;
    std::mutex mutex_;
    std::vector<std::string> names_, ports_, status_, reasons_;
    bool drawn_ = false;
    bool dirty_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};
