// --check's advice on port names, on a machine of the test's own making: a
// COM name through a port link, a device with a name under
// /dev/serial/by-id, and one without.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "BrokerFixture.h"
#include "UnitSim.h"
#include "gateway/GatewayCheck.h"

namespace {

// Returns the first line of `text` that begins with `start` (rfind at position 0 only matches a
// prefix), or an empty string when none does; an empty result makes the `find` calls below give
// npos, so the expectation fails and prints the whole report.
std::string LineOf(const std::string& text, const std::string& start)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0)
            return line;
    return {};
}

TEST(GatewayCheck, PortsThatMoveAreToldWithANameThatStays)
{
    TTempDir dir;
    TUnitSim withId, withoutId, third;
    const auto dev = dir.Path() / "dev";
    const auto links = dir.Path() / "ports";
    std::filesystem::create_directories(dev / "serial" / "by-id");
    std::filesystem::create_directories(links);
    // The links folder gets owner-only access, replacing whatever bits it was made with.
    std::filesystem::permissions(links, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    const std::string byId = (dev / "serial" / "by-id" / "usb-FTDI_FT232R_A12345-if00-port0").string();
    std::filesystem::create_symlink(withId.SlavePath(), byId);
    std::filesystem::create_symlink(withoutId.SlavePath(), links / "COM5");
    const std::string steadyName = (dev / "serial" / "by-id" / "usb-Prolific_PL2303-if00-port0").string();
    std::filesystem::create_symlink(third.SlavePath(), steadyName);

    TGatewayConfig config;
    config.Inventory =
        dir.Write("units.txt", "press1;" + withId.SlavePath() + "\npress2;COM5\npress3;" + steadyName + "\n");
    config.Broker.Port = FreeLoopbackPort();  // nobody there: this test looks at the ports
    std::ostringstream out;
    // TPortMap is given the fake dev folder, "/sys" and the links folder to search; the check's
    // result is compared with 2 while the broker on a free port is unreachable.
    EXPECT_EQ(CheckGatewaySetup(config, "", out, TPortMap({dev.string(), "/sys", links.string()})), 2);
    const std::string text = out.str();

    // press1 is listed by its raw slave path, and the advice names the by-id link that points at
    // that same device.
    EXPECT_NE(LineOf(text, "unit press1 (line 1): ok:").find("A name that stays: " + byId + "."), std::string::npos)
        << text;
    // press2 is named COM5, which resolves through the link made in the links folder.
    const std::string com = LineOf(text, "unit press2 (line 2): ok: COM5 is " + (links / "COM5").string());
    EXPECT_NE(com.find("The service has its own empty runtime folder and does not see it"), std::string::npos) << text;
    EXPECT_NE(com.find("Name the port by /dev/serial/by-id/..."), std::string::npos) << text;
    const std::string steady = LineOf(text, "unit press3 (line 3): ok:");
    EXPECT_FALSE(steady.empty()) << text;
    // press3 is already listed by its by-id name, so its line must carry no Note.
    EXPECT_EQ(steady.find("Note"), std::string::npos) << "a name under by-id needs no advice\n" << text;
    EXPECT_NE(LineOf(text, "broker mqtt://localhost:").find(": problem: cannot reach the broker"), std::string::npos)
        << text;
}

}  // namespace
