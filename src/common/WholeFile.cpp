#include "common/WholeFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const std::string& path, const char* what, int error)
{
    throw EWholeFile(path + ": " + what + ": " + std::strerror(error), error);
}

std::string DirectoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path itself when it exists, else the nearest folder above it that does.
std::string NearestExisting(std::string path)
{
    struct stat info {};
    while (::stat(path.c_str(), &info) != 0 && path != "/" && path != ".")
        path = DirectoryOf(path);
    return path;
}

[[noreturn]] void FailInFolder(const std::string& path, const std::string& folder, int error)
{
    throw EWholeFile(path + ": " + FolderReason(folder, error), error);
}

void RemoveQuietly(const std::string& path)
{
    const int saved = errno;
    ::unlink(path.c_str());
    errno = saved;
}

// The file a path names once every symbolic link on the way is followed; a
// link whose file does not exist yet names where the new file goes, as a
// shell's ">" would create it. exists tells whether info describes a file.
std::string FollowLinks(const std::string& path, struct stat& info, bool& exists)
{
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT)
                FailInFolder(path, DirectoryOf(current), errno);
            exists = false;
            return current;
        }
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            return current;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0)
            Fail(path, "cannot follow the link", errno);
        target.resize(std::size_t(n));
        current = target.starts_with('/') ? target : DirectoryOf(current) + "/" + target;
    }
    Fail(path, "cannot follow the link", ELOOP);
}

// Only a regular file that this user may write is replaced; a file without
// any write permission bit stays as it is also for root, whom the system
// would let write it anyway.
void CheckReplaceable(const std::string& path, const std::string& target, const struct stat& info)
{
    if (S_ISDIR(info.st_mode))
        Fail(path, "cannot replace a folder", EISDIR);
    if (!S_ISREG(info.st_mode))
        throw EWholeFile(path + ": not a regular file, so it is not replaced", EINVAL);
    if ((info.st_mode & 0222) == 0)
        Fail(path, "the file is read-only", EACCES);
    if (::access(target.c_str(), W_OK) != 0)
        Fail(path, "the file is read-only", errno);
}

// A new, exclusive, hidden file beside the target, named after it so that a
// leftover is recognisable and not ending in its extension so that
// collectors skip it. Created with 0666 so that the umask (and a folder's
// default ACL) shape a new file as they shape any other.
int CreateTemporary(const std::string& target, std::string& temp)
{
    // Room for the prefix and suffix within the 255 bytes of a file name.
    const std::string stem = DirectoryOf(target) + "/." + BaseNameOf(target).substr(0, 200) + ".tmp-";
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = stem;
        for (int k = 0; k < 8; ++k)
            temp += alphabet[random() % (sizeof alphabet - 1)];
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// The replaced file's owner and group where the system allows it (root: both;
// anyone else: a group of their own), then its permissions, which a change of
// owner may have cut.
bool KeepOwnerAndMode(int fd, const struct stat& info)
{
    if (::fchown(fd, info.st_uid, info.st_gid) != 0 && ::fchown(fd, uid_t(-1), info.st_gid) != 0) {
        // The new file stays this user's own; its permissions still match.
    }
    return ::fchmod(fd, info.st_mode & 07777) == 0;
}

void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The file is in place already; some file systems cannot flush a folder.
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

TStagedFile::TStagedFile(std::string path) : path_(std::move(path))
{
    if (path_.empty() || path_.back() == '/')
        throw EWholeFile(path_ + ": names no file", EISDIR);
    struct stat info {};
    bool exists = false;
    target_ = FollowLinks(path_, info, exists);
    if (exists)
        CheckReplaceable(path_, target_, info);
    const int fd = CreateTemporary(target_, temp_);
    if (fd < 0)
        FailInFolder(path_, DirectoryOf(target_), errno);
    const bool kept = !exists || KeepOwnerAndMode(fd, info);
    const int error = errno;
    ::close(fd);
    if (!kept) {
        RemoveQuietly(temp_);
        Fail(path_, "cannot give the new file the old one's permissions", error);
    }
}

TStagedFile::~TStagedFile()
{
    if (!committed_)
        RemoveQuietly(temp_);
}

void TStagedFile::Write(std::string_view bytes)
{
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        Fail(path_, "cannot write", errno);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            Fail(path_, "cannot write", error);
        }
        done += std::size_t(n);
    }
    if (::close(fd) != 0)
        Fail(path_, "cannot write", errno);
}

void TStagedFile::Commit()
{
    // Opened anew, so that what another writer put there reaches the disk
    // before the name does.
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail(path_, "cannot write", errno);
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!synced)
        Fail(path_, "cannot flush to the disk", error);
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        Fail(path_, "cannot replace", errno);
    committed_ = true;
    SyncFolder(DirectoryOf(target_));
}

void WriteFileWhole(const std::string& path, std::string_view bytes)
{
    TStagedFile file(path);
    file.Write(bytes);
    file.Commit();
}

std::string FolderReason(const std::string& folder, int error)
{
    const std::string system = std::string(" (") + std::strerror(error) + ")";
    switch (error) {
    case ENOENT: return "the folder " + folder + " does not exist" + system;
    case ENOTDIR: {
        // The part of the path that is a file, not the folder named after it.
        const std::string file = NearestExisting(folder);
        return (file == "/" || file == "." ? folder : file) + " is not a folder" + system;
    }
    case EACCES:
    case EPERM: return "you may not create files in the folder " + folder + system;
    case EROFS: return "the folder " + folder + " is on a read-only file system" + system;
    case ENOSPC:
    case EDQUOT: return "there is no room left for files in the folder " + folder + system;
    default: return "cannot make a file in the folder " + folder + system;
    }
}
