#include "serial/RawTcpLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "serial/LineRules.h"

TRawTcpLine::TRawTcpLine(int fd, TNetworkTarget target, const TNetworkBounds& bounds)
    : conn_(fd, std::move(target)), bounds_(bounds)
{}

int TRawTcpLine::Receive(int waitMs)
{
    const int err = conn_.Receive(waitMs, [this](std::string_view wire) { TakeIn(wire); });
    if (err)
        return err;
    if (conn_.Queued() > 0)
        return conn_.Flush(After(bounds_.AnswerMs));
    return 0;
}

int TRawTcpLine::Admit(const SerialOs::TLineSettings& s) const
{
    if (int err = SerialOs::CheckLineSettings(s))
        return err;
    return conn_.Dead();
}

int TRawTcpLine::GetLine(SerialOs::TLineSettings& out)
{
    if (int err = conn_.Dead())
        return err;
    // The server does not tell its settings unasked; what it was told last
    // stands for them, and its modem lines count as off until set.
    out = applied_;
    return 0;
}

int TRawTcpLine::ApplyLine(const SerialOs::TLineSettings& s)
{
    if (int err = Admit(s))
        return err;
    // The line is the server's own: the settings are only remembered.
    applied_ = s;
    return 0;
}

int TRawTcpLine::PurgeInput()
{
    if (int err = Receive(0))
        return err;
    rx_.clear();
    return 0;
}

int TRawTcpLine::DrainOutput()
{
    if (int err = Receive(0))
        return err;
    // Like a tty: wait while the bytes make progress, give up when they stop.
    SerialOs::TProgressWatch queued(conn_.Queued());
    while (conn_.Queued() > 0) {
        if (int err = conn_.Flush(After(20)))
            return err;
        if (queued.Stalled(conn_.Queued()))
            return ETIMEDOUT;
    }
    // Then until the server has taken every byte.
    SerialOs::TProgressWatch unacknowledged(SIZE_MAX);
    for (;;) {
        std::size_t unsent = 0;
        if (int err = conn_.Unacknowledged(unsent))
            return err;
        if (unsent == 0)
            return 0;
        if (unacknowledged.Stalled(unsent))
            return ETIMEDOUT;
        if (int err = Receive(1))
            return err;
    }
}

int TRawTcpLine::InputCount(std::uint32_t& count)
{
    count = 0;
    const int err = Receive(0);
    if (err && rx_.empty())
        return err;
    count = static_cast<std::uint32_t>(std::min<std::size_t>(rx_.size(), UINT32_MAX));
    return 0;
}

int TRawTcpLine::Read(char* buffer, std::size_t max, const SerialOs::TReadTimeouts& timeouts, std::size_t& got)
{
    got = 0;
    if (max == 0)
        return 0;
    const SerialOs::TReadDeadline limit(timeouts, max);
    Clock::time_point lastByte{};
    for (;;) {
        const std::size_t take = std::min(rx_.size(), max - got);
        if (take > 0) {
            std::memcpy(buffer + got, rx_.data(), take);
            rx_.erase(0, take);
            got += take;
            lastByte = Clock::now();
        }
        if (got == max)
            return 0;
        if (int err = conn_.Dead())
            return err;

        const int waitMs = limit.WaitMs(got, lastByte);
        if (waitMs == 0) {
            // Take what is already there before giving up.
            if (int err = Receive(0); err && rx_.empty())
                return err;
            if (rx_.empty())
                return 0;
            continue;
        }
        // An error comes back on the next round, after the bytes that came before it.
        Receive(waitMs);
    }
}

int TRawTcpLine::Write(const char* data, std::size_t n, std::uint32_t totalMs, std::size_t& written)
{
    written = 0;
    // A server that has hung up says so before the bytes go nowhere.
    if (int err = Receive(0))
        return err;
    const auto deadline = After(static_cast<int>(std::min<std::uint32_t>(totalMs, 1000u * 1000u)));
    // Our queue stands in for the driver's: when it is full, wait for room.
    constexpr std::size_t kQueueLimit = 64 * 1024;
    if (conn_.Queued() >= kQueueLimit) {
        if (int err = conn_.Flush(deadline))
            return err;
        if (conn_.Queued() >= kQueueLimit)
            return 0;
    }
    conn_.Queue(Frame(std::string_view(data, n)));
    written = n;
    return conn_.Flush(deadline);
}

int TRawTcpLine::Close() { return conn_.Close(); }
