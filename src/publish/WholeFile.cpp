/*
 * Replaces a file by writing a hidden temporary file in the same directory, flushing it and
 * renaming it over the target, so the new contents appear only at the rename. TStagedFile holds
 * both names. Its constructor creates the temporary and closes it; Write, or an outside writer
 * using the path, fills it; Commit syncs it and renames it. The destructor removes the temporary
 * unless Commit got through the rename. WriteFileWhole runs these steps in order.
 */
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
    // The Umask line holds an octal value. Without that line, 022 is assumed.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 022;
}

void RemoveQuietly(const std::string& path)
{
    // errno is kept so that a caller reading it after this cleanup still sees the error that came
    // first.
    const int saved = errno;
    ::unlink(path.c_str());
    errno = saved;
}

}  // namespace

TStagedFile::TStagedFile(std::string path) : path_(std::move(path))
{
    const std::size_t slash = path_.rfind('/');
    const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    // For example, "d/a.prom" gives "d/.a.prom.tmp-XXXXXX". Staying in the same directory keeps
    // the rename inside one filesystem.
    temp_ = (slash == std::string::npos ? std::string() : path_.substr(0, slash + 1)) + "." + base + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd < 0)
        Fail(path_, "cannot create a temporary file", errno);
    // mkostemp creates the file readable by its owner only. This gives the mode the umask gives a
    // new file instead, e.g. 0644 under 022.
    const bool modeSet = ::fchmod(fd, 0666 & ~CurrentUmask()) == 0;
    // errno is read before close can change it.
    const int error = errno;
    ::close(fd);
    if (!modeSet) {
        RemoveQuietly(temp_);
        Fail(path_, "cannot set its permissions", error);
    }
}

TStagedFile::~TStagedFile()
{
    if (!committed_)
        RemoveQuietly(temp_);
}

void TStagedFile::Write(std::string_view bytes)
{
    // The file is opened by path with O_TRUNC, so a second Write replaces the contents instead of
    // appending to them.
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        Fail(path_, "cannot write", errno);
    // write may take only part of the bytes, so the loop continues from done and retries after
    // EINTR.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            Fail(path_, "cannot write", error);
        }
        done += std::size_t(n);
    }
    // A failing close counts as a failed write.
    if (::close(fd) != 0)
        Fail(path_, "cannot write", errno);
}

void TStagedFile::Commit()
{
    // What another writer put there reaches the disk before the name does.
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail(path_, "cannot write", errno);
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!synced)
        Fail(path_, "cannot flush to the disk", error);
    // rename replaces the target in one step, so a reader sees the old file or the new one.
    if (::rename(temp_.c_str(), path_.c_str()) != 0)
        Fail(path_, "cannot replace", errno);
    // Once renamed, the temporary name no longer exists, so the destructor must not unlink it even
    // if the directory sync below fails.
    committed_ = true;
    const std::size_t slash = path_.rfind('/');
    // For example, "/a" gives "/", "x/a" gives "x" and "a" gives ".".
    const std::string dir = slash == std::string::npos ? "." : path_.substr(0, slash == 0 ? 1 : slash);
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing the directory makes the rename itself reach the disk. A failure to open or sync the
    // directory is ignored.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

void WriteFileWhole(const std::string& path, std::string_view bytes)
{
    TStagedFile file(path);
    file.Write(bytes);
    file.Commit();
}
