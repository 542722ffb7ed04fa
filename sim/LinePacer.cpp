/*
 * Places each byte of a burst on a fixed byte-time slot and counts how many are due.
 */
#include "LinePacer.h"

#include <algorithm>

void TLinePacer::Begin(Clock::time_point now, std::size_t n)
{
    start_ = std::max(now, free_);
    count_ = n;
    free_ = Slot(n);
}

TLinePacer::Clock::time_point TLinePacer::Slot(std::size_t i) const
{
    return start_ + kByteTime * static_cast<Clock::rep>(i);
}

std::size_t TLinePacer::DueBy(Clock::time_point now) const
{
    if (now < start_)
        return 0;
    // The +1 makes byte 0 due at start; 1146 µs later, two bytes are due.
    const auto passed = static_cast<std::size_t>((now - start_) / kByteTime) + 1;
    return std::min(passed, count_);
}
