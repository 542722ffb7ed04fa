/*
 * Opens a port name as a serial line. A name in network form is parsed and passed to
 * OpenNetworkLine; any other name is opened exclusively as a local device and wrapped in a class
 * whose calls all forward to SerialOs on its descriptor.
 */
#include "serial/SerialLine.h"

#include <cerrno>

#include "serial/NetworkLine.h"

namespace {

// A local device through the POSIX calls of SerialOs.
class TTtyLine final : public TSerialLine {
public:
    explicit TTtyLine(int fd) : fd_(fd) {}
    // Closes only when Close has not already run, since Close sets fd_ to -1.
    ~TTtyLine() override
    {
        if (fd_ >= 0)
            SerialOs::Close(fd_);
    }
    // Copies would close one descriptor twice.
    TTtyLine(const TTtyLine&) = delete;
    TTtyLine& operator=(const TTtyLine&) = delete;

    int GetLine(SerialOs::TLineSettings& out) override { return SerialOs::GetLine(fd_, out); }
    int ApplyLine(const SerialOs::TLineSettings& settings) override { return SerialOs::ApplyLine(fd_, settings); }
    int PurgeInput() override { return SerialOs::PurgeInput(fd_); }
    int DrainOutput() override { return SerialOs::DrainOutput(fd_); }
    int InputCount(std::uint32_t& count) override { return SerialOs::InputCount(fd_, count); }
    int Read(char* buffer, std::size_t max, const SerialOs::TReadTimeouts& timeouts, std::size_t& got) override
    {
        return SerialOs::Read(fd_, buffer, max, timeouts, got);
    }
    int Write(const char* data, std::size_t n, std::uint32_t totalMs, std::size_t& written) override
    {
        return SerialOs::Write(fd_, data, n, totalMs, written);
    }
    int Close() override
    {
        // Linux releases the descriptor even when close fails.
        const int err = SerialOs::Close(fd_);
        // Set even when close fails, so the destructor never closes a reused number.
        fd_ = -1;
        return err;
    }

private:
    int fd_;
};

}  // namespace

int OpenSerialLine(const std::string& target, std::unique_ptr<TSerialLine>& line, std::string& reason)
{
    // Cleared first: after a failure the caller holds no line, and a failed device open leaves
    // reason empty.
    line.reset();
    reason.clear();
    if (IsNetworkTarget(target)) {
        TNetworkTarget where;
        // Network form that does not parse gets EINVAL with a hint.
        if (!ParseNetworkTarget(target, where)) {
            reason = "\"" + target + "\" is not a network port: write rfc2217://HOST:PORT or tcp://HOST:PORT";
            return EINVAL;
        }
        return OpenNetworkLine(where, line, reason);
    }
    int fd = -1;
    if (int err = SerialOs::OpenExclusive(target, fd))
        return err;
    line = std::make_unique<TTtyLine>(fd);
    return 0;
}
