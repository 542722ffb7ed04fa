#include "app/CommandLine.h"

#include <string_view>

#include "common/ProgramInfo.h"
#include "serial/PortMap.h"

namespace {

constexpr char kUsage[] = "usage: quadrelix [--help | --version]\n";

void PrintHelp(std::FILE* out)
{
    std::fprintf(out,
                 "%s"
                 "\n"
                 "Reads out a pneumatic rotary turning unit over RS-232: finds it on one of the\n"
                 "ports COM1 to COM16, uploads what it holds, shows it, saves and loads it as a\n"
                 "data file and prints its report.\n"
                 "\n"
                 "  --help     show this help and end\n"
                 "  --version  show the version and end\n"
                 "\n"
                 "A link named COM1 to COM16 in %s\n"
                 "stands for that port: a serial device, a network port (rfc2217://HOST:PORT or\n"
                 "tcp://HOST:PORT) or the simulated unit of quadrelix-unit-sim.\n"
                 "See quadrelix(1).\n",
                 kUsage, DefaultPortLinksDir().c_str());
}

}  // namespace

std::optional<int> HandleCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err)
{
    if (argc <= 1)
        return std::nullopt;
    const std::string_view arg = argv[1];
    if (argc == 2 && arg == "--version") {
        std::fprintf(out, "quadrelix %s\n", kQuadrelixVersion);
        return 0;
    }
    if (argc == 2 && arg == "--help") {
        PrintHelp(out);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a != "--help" && a != "--version") {
            std::fprintf(err, "quadrelix: unknown argument '%s'\n%s", argv[i], kUsage);
            return 2;
        }
    }
    std::fprintf(err, "quadrelix: one option at a time\n%s", kUsage);
    return 2;
}
