/*
 * Reads the desktop program's arguments with the common option reader, which is given no options
 * of its own. A usage error prints the message and the usage line to err. Help and version print
 * to out. Each of these three cases returns an exit code that ends the program; any other outcome
 * returns nothing, and the caller goes on to create the windows.
 */
#include "app/CommandLine.h"

#include <string>
#include <vector>

#include "common/OptionReader.h"
#include "common/ProgramInfo.h"
#include "serial/PortMap.h"

namespace {

constexpr char kUsage[] = "usage: quadrelix [-h | --help | --version]\n";

void PrintHelp(std::FILE* out)
{
    // The usage line comes first, then the option reader's help for an empty option set, then the
    // port map's default directory of port links.
    std::fprintf(out,
                 "%s"
                 "\n"
                 "Reads out a pneumatic rotary turning unit over RS-232: finds it on one of the\n"
                 "ports COM1 to COM16, uploads what it holds, shows it, saves and loads it as a\n"
                 "data file and prints its report.\n"
                 "\n"
                 "%s"
                 "\n"
                 "A link named COM1 to COM16 in %s\n"
                 "stands for that port: a serial device, a network port (rfc2217://HOST:PORT or\n"
                 "tcp://HOST:PORT) or the simulated unit of quadrelix-unit-sim.\n"
                 "See quadrelix(1).\n",
                 kUsage, OptionHelp({}).c_str(), DefaultPortLinksDir().c_str());
}

}  // namespace

std::optional<int> HandleCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err)
{
    // No option of its own: every argument but those of the help is refused,
    // Qt's own included, as the environment chooses the platform.
    TOptionsRead read;
    try {
        // argv[0] is left out, so only the real arguments reach the reader; a refused argument
        // arrives here as EUsage.
        read = ReadOptions({}, std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EUsage& e) {
        std::fprintf(err, "quadrelix: %s\n%s", e.what(), kUsage);
        return kExitUsage;
    }
    if (read.Mode == TOptionsRead::TMode::Help) {
        PrintHelp(out);
        return 0;
    }
    if (read.Mode == TOptionsRead::TMode::Version) {
        std::fprintf(out, "quadrelix %s\n", kQuadrelixVersion);
        return 0;
    }
    return std::nullopt;
}
