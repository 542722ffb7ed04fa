#pragma once
// Temporary directories for tests and benchmarks, so that nothing they do
// touches the machine's own serial devices or the user's port links.

#include <memory>
#include <string>

#include "serial/PortMap.h"

// A private temporary directory (mode 0700), removed with everything in it.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Creates (with parents, mode 0700) and returns Path()/relative.
    std::string Make(const std::string& relative) const;

private:
    std::string path_;
};

// Port roots in a temporary directory: an empty dev and sys, and a trusted,
// empty port-links directory. No device exists unless the caller puts one there.
struct TTempRoots {
    TTempDir dir;
    TPortRoots roots{dir.Make("dev"), dir.Make("sys"), dir.Make("links")};

    std::shared_ptr<const TPortMap> Map() const { return std::make_shared<const TPortMap>(roots); }
    // A link named portName ("COM3") in the links directory, pointing at target.
    std::string Link(const std::string& portName, const std::string& target) const;
};
