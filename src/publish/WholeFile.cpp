#include "publish/WholeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

[[noreturn]] void Fail(const std::string& path, const char* what, int error)
{
    throw EWholeFile(path + ": " + what + ": " + std::strerror(error), error);
}

// The process's umask without changing it (umask() would, for every thread).
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 022;
}

void RemoveQuietly(const std::string& path)
{
    const int saved = errno;
    ::unlink(path.c_str());
    errno = saved;
}

}  // namespace

void WriteFileWhole(const std::string& path, std::string_view bytes)
{
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." + base +
                       ".tmp-XXXXXX";

    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        Fail(path, "cannot create a temporary file", errno);
    auto fail = [&](const char* what) {
        const int error = errno;
        ::close(fd);
        RemoveQuietly(temp);
        Fail(path, what, error);
    };
    if (::fchmod(fd, 0666 & ~CurrentUmask()) != 0)
        fail("cannot set its permissions");
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write");
        }
        done += std::size_t(n);
    }
    if (::fsync(fd) != 0)
        fail("cannot flush to the disk");
    if (::close(fd) != 0) {
        const int error = errno;
        RemoveQuietly(temp);
        Fail(path, "cannot write", error);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        RemoveQuietly(temp);
        Fail(path, "cannot replace", error);
    }
    // The rename itself reaches the disk with the folder.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}
