#include "serial/LineRules.h"

#include <cerrno>

#include <poll.h>

namespace SerialOs {

namespace {

using Clock = std::chrono::steady_clock;

// Output that makes no progress for this long is given up.
constexpr auto kStall = std::chrono::seconds(1);

}  // namespace

int CheckLineSettings(const TLineSettings& s)
{
    if (s.BaudRate == 0 || s.ByteSize < 5 || s.ByteSize > 8 || s.Parity > ParitySpace || s.StopBits > StopTwo)
        return EINVAL;
    // Like any UART: one and a half stop bits only with five data bits, two
    // stop bits never with five.
    if (s.StopBits == StopOneAndHalf && s.ByteSize != 5)
        return EINVAL;
    if (s.StopBits == StopTwo && s.ByteSize == 5)
        return EINVAL;
    if (s.Dtr == TLineControl::Handshake)
        return EINVAL;
    return 0;
}

TProgressWatch::TProgressWatch(std::size_t left) : least_(left), since_(Clock::now()) {}

bool TProgressWatch::Stalled(std::size_t left)
{
    const auto now = Clock::now();
    if (left < least_) {
        least_ = left;
        since_ = now;
        return false;
    }
    return now - since_ > kStall;
}

int WaitWritable(int fd, Clock::time_point deadline)
{
    for (;;) {
        const int waitMs = MsUntil(deadline);
        if (waitMs == 0)
            return ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, waitMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return errno;
        if (r == 0)
            continue;
        if (p.revents & POLLNVAL)
            return EBADF;
        if (p.revents & POLLOUT)
            return 0;
        if (p.revents & (POLLHUP | POLLERR))
            return EPIPE;
    }
}

}  // namespace SerialOs
