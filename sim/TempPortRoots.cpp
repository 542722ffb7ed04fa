/*
 * Creates a private directory under the system temp path with mkdtemp and removes it with
 * everything inside; Make adds subdirectories to it, and TTempRoots::Link puts symbolic links in
 * the links root built from them.
 */
#include "TempPortRoots.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <stdlib.h>
#include <sys/stat.h>

TTempDir::TTempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of pattern in place, so pattern then holds the created path.
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TTempDir::~TTempDir()
{
    // The error_code forms keep the destructor from throwing.
    std::error_code ec;
    // Make read-only leftovers of a test removable again.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec))
            ::chmod(it->path().c_str(), 0700);
    ::chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ec);
}

std::string TTempDir::Make(const std::string& relative) const
{
    const std::filesystem::path p = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(p);
    ::chmod(p.c_str(), 0700);
    return p.string();
}

std::string TTempRoots::Link(const std::string& portName, const std::string& target) const
{
    const std::string link = roots.Links + "/" + portName;
    std::filesystem::create_symlink(target, link);
    return link;
}
