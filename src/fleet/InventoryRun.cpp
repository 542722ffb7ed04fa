/*
 * RunInventory runs in a fixed order. It reads and checks the inventory and its port keys, makes
 * and checks the folders, and picks the display. It then runs the fleet, with TUnitFiles called
 * for each finished outcome. After the run come the display's End, the summary, the JSON, the
 * count, and the exit code. TUnitFiles may turn a success into a CannotWrite failure, before the
 * display and the counts see it.
 */
#include "fleet/InventoryRun.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "common/WholeFile.h"
#include "fleet/FleetDisplay.h"
#include "fleet/PortKey.h"
#include "fleet/Summary.h"
#include "publish/UnitJson.h"
#include "publish/UnitMetrics.h"

namespace {

// Empty when path is a folder, else why not.
std::string NotAFolder(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return FolderReason(path, errno);
    // A path that exists but is no folder gets the reason for ENOTDIR.
    return S_ISDIR(st.st_mode) ? std::string() : FolderReason(path, ENOTDIR);
}

// The folder a folder is made in: "out" for "out/night/", "." for "night".
std::string ParentOf(std::string path)
{
    // "out/night/" gives "out", "night" gives ".", and "/x" gives "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Writes a unit's files as it finishes: the data file and the report
// together or neither (an old pair stays as it was), and its metrics.
class TUnitFiles {
public:
    TUnitFiles(const TInventoryRunOptions& options, const TInventoryRunTools& tools, TFleetDisplay* display)
        : options_(options), tools_(tools), display_(display)
    {}

    void operator()(std::size_t, TReadoutOutcome& outcome)
    {
        // Made once: the history keeps the bytes NAME.csv holds.
        std::string bytes;
        // The bytes are made only when the history or NAME.csv will use them.
        if (outcome.Succeeded && (tools_.Keep || !options_.OutputDir.empty()))
            bytes = tools_.DataFile(outcome.Data);
        // As the single read-out: kept first, whatever becomes of the files.
        if (outcome.Succeeded && tools_.Keep && !options_.NoHistory)
            outcome.Health = tools_.Keep(outcome, bytes);
        if (outcome.Succeeded && !options_.OutputDir.empty()) {
            try {
                const std::string base = options_.OutputDir + "/" + outcome.Name;
                // The CSV is committed only after the PDF has been drawn to its temporary path. A
                // Report that throws therefore leaves the old pair as it was.
                TStagedFile csv(base + ".csv");
                csv.Write(bytes);
                std::optional<TStagedFile> pdf;
                if (options_.Pdf) {
                    pdf.emplace(base + ".pdf");
                    tools_.Report(outcome.Data, pdf->TempPath());
                }
                csv.Commit();
                if (pdf)
                    pdf->Commit();
            } catch (const EWholeFile& e) {
                // EWholeFile carries an errno; any other exception, such as Report's, is recorded
                // with 0.
                Failed(outcome, std::uint32_t(e.Errno), e.what());
            } catch (const std::exception& e) {
                Failed(outcome, 0, e.what());
            }
        }
        // An interrupted unit was not read, and a name twice has no file of
        // its own: neither replaces what the collector has.
        const bool metrics = outcome.Failure != TFailureKind::Interrupted && outcome.Failure != TFailureKind::SameName;
        if (metrics && !options_.TextfileDir.empty()) {
            try {
                WriteUnitMetrics(options_.TextfileDir + "/" + outcome.Name + ".prom", outcome);
            } catch (const EWholeFile& e) {
                // A metrics error fails only a unit that succeeded; a failed unit keeps its first
                // failure.
                if (outcome.Succeeded)
                    Failed(outcome, std::uint32_t(e.Errno), e.what());
            }
        }
        // This comes last, so the plain line shows the final outcome.
        if (display_)
            display_->Finished(outcome);
    }

private:
    static void Failed(TReadoutOutcome& outcome, std::uint32_t error, const std::string& reason)
    {
        // The unit now counts as failed in the summary, the JSON and the exit code.
        outcome.Succeeded = false;
        outcome.Failure = TFailureKind::CannotWrite;
        outcome.Error = {TUnitErrorKind::CannotWriteFile, error, reason};
    }

    // These are references: TUnitFiles must not outlive the options and tools of RunInventory.
    const TInventoryRunOptions& options_;
    const TInventoryRunTools& tools_;
    TFleetDisplay* display_;
};

}  // namespace

int RunInventory(const TInventoryRunOptions& options, const TInventoryRunTools& tools, std::FILE* out, std::FILE* err)
{
    std::vector<TInventoryUnit> units;
    std::vector<std::string> keys;
    try {
        units = ReadInventory(options.Inventory);
        for (const auto& unit : units)
            keys.push_back(PortKey(unit.Port, tools.Map));
        // A bad file and a shared port both end the run with 2, before any folder is made.
        CheckSharedPorts(units, keys);
    } catch (const EInventory& e) {
        std::fputs(InventoryRefusal("quadrelix-readout", options.Inventory, e).c_str(), err);
        return 2;
    }
    // The folder of the night is made when only it is missing; a mistyped
    // path further up is not made.
    if (!options.OutputDir.empty() && ::mkdir(options.OutputDir.c_str(), 0777) != 0 && errno != EEXIST) {
        // The reason is given for the parent folder, where the mkdir failed.
        std::fprintf(err, "quadrelix-readout: --output-dir: cannot make the folder %s: %s\n", options.OutputDir.c_str(),
                     FolderReason(ParentOf(options.OutputDir), errno).c_str());
        return 2;
    }
    for (const auto& [option, dir] :
         {std::pair{"--output-dir", &options.OutputDir}, {"--textfile", &options.TextfileDir}}) {
        if (dir->empty())
            continue;
        if (const std::string why = NotAFolder(*dir); !why.empty()) {
            std::fprintf(err, "quadrelix-readout: %s: %s\n", option, why.c_str());
            return 2;
        }
    }

    int width = 80;
    // Output is drawn in place only when err is a terminal tall enough for every unit; otherwise
    // the display prints plain lines.
    const bool inPlace = !options.Quiet && TFleetDisplay::CanDrawInPlace(::fileno(err), units.size(), &width);
    std::optional<TFleetDisplay> display;
    // With Quiet there is no display, so the fleet and TUnitFiles are given nothing to report to.
    if (!options.Quiet)
        display.emplace(err, units, inPlace, width);

    TFleet fleet(units, keys, options.Fleet, tools.Session);
    TUnitFiles files(options, tools, display ? &*display : nullptr);
    std::vector<TReadoutOutcome> outcomes;
    bool interrupted = false;
    {
        // While the fleet runs, a stop signal stops it. Stopped is read before TStopSignals goes
        // out of scope.
        TStopSignals stops([&] { fleet.Stop(); });
        outcomes = fleet.Run(display ? &*display : nullptr, std::ref(files));
        interrupted = stops.Stopped();
    }
    if (display)
        display->End();

    int code = 0;
    if (!options.OutputDir.empty()) {
        try {
            // The summary is written even after an interrupt. A failure to write it gives 7, but
            // the JSON still follows.
            WriteFileWhole(options.OutputDir + "/summary.csv", SummaryCsv(outcomes));
        } catch (const EWholeFile& e) {
            std::fprintf(err, "quadrelix-readout: %s\n", e.what());
            code = 7;
        }
    }
    if (options.Json) {
        const std::string json = InventoryJson(outcomes);
        std::fwrite(json.data(), 1, json.size(), out);
        std::fflush(out);
    }
    std::size_t failed = 0;
    for (const auto& o : outcomes)
        failed += o.Succeeded ? 0 : 1;
    if (!options.Quiet)
        std::fprintf(err, "quadrelix-readout: %zu of %zu units read out\n", outcomes.size() - failed, outcomes.size());
    // Interrupt comes before 7, and 7 before kExitSomeFailed. Three units with one failure and a
    // written summary give 10.
    if (interrupted)
        return kExitInterrupted;
    if (code != 0)
        return code;
    return failed ? kExitSomeFailed : 0;
}
