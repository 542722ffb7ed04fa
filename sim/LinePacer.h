#pragma once
// The pace of a UART at 9600 baud 8E1: byte i of a burst leaves at a fixed
// slot, start + i byte times. A sending thread that wakes late sends every
// byte whose slot has passed at once, and so catches up instead of falling
// behind for good, as the unit's UART sends at line speed whatever its CPU does.

#include <chrono>
#include <cstddef>

class TLinePacer {
public:
    using Clock = std::chrono::steady_clock;
    // 1 start, 8 data, 1 parity and 1 stop bit at 9600 baud.
    static constexpr Clock::duration kByteTime = std::chrono::microseconds(1146);

    // A burst of n bytes. It starts at now, or where the previous burst's
    // slots end: a UART sends one byte after the other.
    void Begin(Clock::time_point now, std::size_t n);
    // The slot of byte i of the burst.
    Clock::time_point Slot(std::size_t i) const;
    // How many bytes of the burst are due by now, counted from its first.
    std::size_t DueBy(Clock::time_point now) const;

private:
    Clock::time_point start_{};
    Clock::time_point free_{};  // where the last burst's slots end
    std::size_t count_ = 0;
};
