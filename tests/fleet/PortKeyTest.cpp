// Two names of one port are one port: the schedule keeps their sessions apart.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fleet/PortKey.h"

TEST(PortKey, NamesOfOnePortShareTheirKey)
{
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/qx-portkey-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    const std::string root = pattern;
    const std::string links = root + "/links";
    fs::create_directory(links);
    ::chmod(links.c_str(), 0700);
    std::ofstream(root + "/ttyUSB0").put('x');
    // COM3 and by-id are two links to one device file. COM4's link holds a URL instead of a path.
    fs::create_symlink(root + "/ttyUSB0", links + "/COM3");
    fs::create_symlink("rfc2217://Server.Local:4001", links + "/COM4");
    fs::create_symlink(root + "/ttyUSB0", root + "/by-id");
    // The dev and sys folders of this map do not exist; only the links folder does.
    const TPortMap map({root + "/dev", root + "/sys", links});

    struct TCase {
        const char* A;
        std::string B;
        bool Same;
    } const cases[] = {
        {"COM3", root + "/ttyUSB0", true},
        {"COM3", root + "/by-id", true},
        {"COM4", "tcp://server.local:4001", true},
        {"rfc2217://HOST:4001", "tcp://host:4001", true},
        {"tcp://host:4001", "tcp://host:4002", false},
        {"COM3", "COM4", false},
        {"COM9", "COM10", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.A) + " / " + c.B);
        // On failure, both keys are printed.
        EXPECT_EQ(PortKey(c.A, map) == PortKey(c.B, map), c.Same) << PortKey(c.A, map) << " " << PortKey(c.B, map);
    }
    fs::remove_all(root);
}
