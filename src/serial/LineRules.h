#pragma once
// What the tty and the network backend share: which line settings a serial
// line can carry, when output counts as stuck, and waiting for room to write.
// No Qt here.

#include <chrono>
#include <cstddef>

#include "serial/SerialOs.h"

namespace SerialOs {

// 0 when a UART could carry the settings, else EINVAL: 5 to 8 data bits, a
// known parity, one and a half stop bits only with five data bits and two
// never with five, no DTR/DSR flow control (Linux has none), a speed above 0.
// Which speeds a device offers is the backend's own question.
int CheckLineSettings(const TLineSettings& settings);

// Watches a queue that should be emptying: it counts as stuck once it has not
// shrunk for a second, however long the whole takes.
class TProgressWatch {
public:
    explicit TProgressWatch(std::size_t left);
    // Notes how much is left; true when that has not shrunk for too long.
    bool Stalled(std::size_t left);

private:
    std::size_t least_;
    std::chrono::steady_clock::time_point since_;
};

// Waits until fd takes output: 0 once it does, ETIMEDOUT when the deadline
// passes first, EPIPE when the other side hung up or failed (and nothing can
// be written), EBADF for a closed descriptor, or poll's errno.
int WaitWritable(int fd, std::chrono::steady_clock::time_point deadline);

}  // namespace SerialOs
