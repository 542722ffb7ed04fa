#include "print/DataFileIo.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor once, on every path.
class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd() { Close(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }
    // False when the close reported an error (for a written file: data lost).
    bool Close()
    {
        if (fd_ < 0)
            return true;
        const int result = ::close(fd_);
        fd_ = -1;
        // After EINTR the descriptor is gone on Linux; the data may not be.
        return result == 0;
    }

private:
    int fd_;
};

}  // namespace

TReadOutcome ReadWholeFile(const QString& path, QByteArray& bytes, std::string* why)
{
    bytes.clear();
    std::string ignored;
    std::string& reason = why ? *why : ignored;
    reason.clear();
    const std::string name = QFile::encodeName(path).toStdString();
    if (name.empty()) {
        reason = "no file is named";
        return TReadOutcome::CannotOpen;
    }
    // Non-blocking, so that a named pipe without writer does not hang the open.
    TFd fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) {
        reason = std::strerror(errno);
        return TReadOutcome::CannotOpen;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        reason = std::strerror(errno);
        return TReadOutcome::CannotOpen;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = S_ISDIR(info.st_mode) ? std::string("it is a folder (") + std::strerror(EISDIR) + ")"
                                       : "it is not a regular file, but a pipe, a socket or a device";
        return TReadOutcome::CannotOpen;
    }
    if (info.st_size > MaxDataFileSize) {
        reason = "it is larger than 16 MiB, which no data file is";
        return TReadOutcome::ReadError;
    }

    QByteArray data;
    data.reserve(qsizetype(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            reason = std::strerror(errno);
            return TReadOutcome::ReadError;
        }
        if (got == 0)
            break;
        // The file may grow while it is read.
        if (data.size() + got > MaxDataFileSize) {
            reason = "it grew larger than 16 MiB, which no data file is";
            return TReadOutcome::ReadError;
        }
        data.append(chunk, qsizetype(got));
    }
    bytes = std::move(data);
    return TReadOutcome::Ok;
}
