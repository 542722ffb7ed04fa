// Every way quadrelix-readout can fail, as one table: the exit code, the
// system's own text first on standard error, and the files it was asked to
// write: none written, an existing one left exactly as it was, and nothing
// half-written left beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "ReadoutChild.h"
#include "UnitSim.h"

namespace {

// Chooses whether a simulated unit is published as COM1 and which fault it gets from FaultsOf;
// None publishes nothing, so no port links exist.
enum class TUnit { None, Working, Silent, Refusing, CuttingList };
// Existing writes kOld into both the output and the PDF path before the run; ReadOnly also sets
// them to mode 0444.
enum class TPrior { None, Existing, ReadOnly };

// Prior and Detail have defaults, so the simpler rows in kCases give only five fields.
struct TExitCase {
    const char* Name;
    TUnit Unit;
    // "{out}", "{pdf}", "{dir}", "{known}" and "{damaged}" stand for paths of the test.
    std::vector<std::string> Args;
    // The exit status the child must end with.
    int Code;
    // The first line of standard error after the program's name; for bad
    // arguments only its beginning.
    std::string FirstLine;
    TPrior Prior = TPrior::None;
    // The line beneath it: which file or port, and why (not checked when empty).
    std::string Detail = {};
};

// gtest prints a failing parameter with this, showing the case's name instead of its bytes.
void PrintTo(const TExitCase& c, std::ostream* os) { *os << c.Name; }

// Rows with code 2 build their expected first line on this prefix and are matched by beginning
// only.
const std::string kUsage = "quadrelix-readout: ";
// Ends in CR LF, so the byte comparison also catches a rewrite that changes line ends.
const std::string kOld = "the file from before\r\n";

// Working and None keep the default faults; each other kind sets only the TUnitFaults fields
// shown, and what they do is up to the simulator.
TUnitFaults FaultsOf(TUnit unit)
{
    TUnitFaults faults;
    if (unit == TUnit::Silent)
        faults.NoEcho = true;
    if (unit == TUnit::Refusing)
        faults.RefuseCommand = "lst_errors";
    if (unit == TUnit::CuttingList) {
        faults.ReplyFaultsFor = "lst_stop_angles_bkw";
        faults.CutReplyAfter = 40;
    }
    return faults;
}

class ReadoutExit : public ::testing::TestWithParam<TExitCase> {};

TEST_P(ReadoutExit, CodeMessageAndNoFileWritten)
{
    // The flow is to build the place, publish the unit, prepare the folder, snapshot it, run, then
    // check the exit code, standard error, standard output and the folder again.
    const TExitCase& c = GetParam();
    TReadoutPlace place;
    // Kept in scope until the checks end, so the unit outlives the child that talks to it.
    std::unique_ptr<TUnitSim> unit;
    if (c.Unit != TUnit::None) {
        unit = std::make_unique<TUnitSim>(TSimUnitData::Sample());
        unit->SetFaults(FaultsOf(c.Unit));
        unit->PublishAs(place.Links(), "COM1");
    }

    // The folder whose listing is compared before and after; every path a row writes lies in or
    // under it.
    const std::string dir = place.File("out");
    std::filesystem::create_directory(dir);
    const std::string out = dir + "/unit.csv", pdf = dir + "/unit.pdf";
    const std::string known = std::string(QX_TESTS_SOURCE_DIR) + "/files/fixtures/known.csv";
    const std::string damaged = place.File("damaged.csv");
    {
        std::ofstream f(damaged, std::ios::binary);
        f << "Location:\nX\nDescription:\nY\nState:\nFunction:;undefined;\nStatistic:\n50;1;2;3;4;\n";
    }
    if (c.Prior != TPrior::None) {
        for (const std::string& path : {out, pdf}) {
            std::ofstream(path, std::ios::binary) << kOld;
            if (c.Prior == TPrior::ReadOnly)
                ::chmod(path.c_str(), 0444);
        }
    }
    // Taken after the earlier files are written, so they count as expected contents.
    std::set<std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        before.insert(entry.path().filename().string());

    // Replaces every occurrence of each key in turn; "{dir}/ttyUSB7" becomes the folder's path
    // followed by "/ttyUSB7".
    auto expand = [&](std::string a) {
        for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"{out}", out}, {"{pdf}", pdf}, {"{dir}", dir}, {"{known}", known}, {"{damaged}", damaged}}) {
            for (std::size_t at; (at = a.find(key)) != std::string::npos;)
                a.replace(at, key.size(), value);
        }
        return a;
    };
    std::vector<std::string> args;
    for (const std::string& a : c.Args)
        args.push_back(expand(a));

    // Uses the default limit of 60 seconds.
    const TChildEnd end = RunReadout(place, args);
    // A crash or timeout ends the case here, before the checks below would report confusing
    // mismatches.
    ASSERT_TRUE(end.Exited) << "signal " << end.Signal << (end.TimedOut ? ", timed out" : "") << "\n" << end.Err;
    EXPECT_EQ(end.Code, c.Code) << end.Err;
    const std::vector<std::string> err = Lines(end.Err);
    // Every failure row must explain itself on standard error.
    ASSERT_FALSE(err.empty());
    if (c.Code == 2) {
        // rfind at position 0 is a prefix test: the PortZero row passes for any message starting
        // with "quadrelix-readout: --port".
        EXPECT_EQ(err.front().rfind(c.FirstLine, 0), 0u) << end.Err;
        // One line that points to --help, not the whole usage.
        EXPECT_EQ(err.size(), 1u) << end.Err;
        EXPECT_TRUE(err.front().ends_with("; see \"quadrelix-readout --help\"")) << end.Err;
    } else {
        // Other codes must match the whole first line after the program's name.
        EXPECT_EQ(err.front(), "quadrelix-readout: " + c.FirstLine) << end.Err;
    }
    if (!c.Detail.empty()) {
        ASSERT_GE(err.size(), 2u) << end.Err;
        // Detail goes through the same expansion, so the expected text holds the test's real
        // paths.
        EXPECT_EQ(err[1], expand(c.Detail)) << end.Err;
    }
    EXPECT_EQ(end.Out, "") << "a failed read-out wrote to standard output";

    // Nothing new in the directory, and what was there is unchanged.
    std::set<std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        after.insert(entry.path().filename().string());
    // Equal sets mean the run neither created a new file nor left a partial one beside the old.
    EXPECT_EQ(after, before);
    if (c.Prior != TPrior::None) {
        EXPECT_EQ(ReadFileBytes(out), kOld);
        EXPECT_EQ(ReadFileBytes(pdf), kOld);
    }
}

// Shared by the three no-port rows and the help test.
const std::string kNoPort = "Your PC seems to have no available/free serial COM-Port!";

// Rows with TUnit::None and no --port reach code 3 because no port link exists. PortWithoutDevice
// publishes COM1 but asks for COM2, which gives code 4 with the reason. ValuesInline shows that
// the "--port=COM2" form is parsed, since it gets as far as opening the port (4) instead of
// failing on arguments (2). UnitEmpty shows that an empty value counts as missing. Rows are spread
// over codes 2 to 9.
const TExitCase kCases[] = {
    {"SilentUnit",
     TUnit::Silent,
     {"--port", "COM1", "--output", "{out}", "--pdf", "{pdf}"},
     5,
     "Communication failed!"},
    {"UnitRefusesAList",
     TUnit::Refusing,
     {"--port", "COM1", "--output", "{out}", "--pdf", "{pdf}"},
     6,
     "Upload Error!",
     TPrior::Existing},
    {"ListCutShort", TUnit::CuttingList, {"--port", "COM1", "--output", "{out}"}, 6, "Upload Error!"},
    {"NoPortAtAll", TUnit::None, {"--output", "{out}"}, 3, kNoPort},
    {"NoPortToList", TUnit::None, {"--list-ports"}, 3, kNoPort},
    {"NoPortToWatch", TUnit::None, {"--watch", "1"}, 3, kNoPort},
    {"PortWithoutDevice",
     TUnit::Working,
     {"--port", "COM2", "--output", "{out}"},
     4,
     "Cannot open COM-Port!",
     TPrior::None,
     "There is no serial device behind COM2 on this computer."},
    {"DevicePathThatDoesNotExist",
     TUnit::Working,
     {"--port", "{dir}/ttyUSB7", "--output", "{out}"},
     4,
     "Cannot open COM-Port!",
     TPrior::None,
     "{dir}/ttyUSB7 does not exist: No such file or directory (error 2)."},
    {"WatchPortWithoutDevice", TUnit::Working, {"--port", "COM2", "--watch", "1"}, 4, "Cannot open COM-Port!"},
    {"WatchSilentUnit", TUnit::Silent, {"--watch", "1"}, 5, "Communication failed!"},
    {"OutputInMissingDirectory",
     TUnit::None,
     {"--from", "{known}", "--output", "{dir}/missing/unit.csv"},
     7,
     "Cannot write this file!",
     TPrior::None,
     "{dir}/missing/unit.csv: the folder {dir}/missing does not exist (No such file or directory)"},
    {"OutputReadOnly",
     TUnit::None,
     {"--from", "{known}", "--output", "{out}", "--pdf", "{pdf}"},
     7,
     "Cannot write this file!",
     TPrior::ReadOnly},
    {"PdfInMissingDirectory",
     TUnit::None,
     {"--from", "{known}", "--pdf", "{dir}/missing/unit.pdf"},
     7,
     "Cannot write this file!",
     TPrior::None,
     "{dir}/missing/unit.pdf: the folder {dir}/missing does not exist (No such file or directory)"},
    {"FromMissingFile",
     TUnit::None,
     {"--from", "{dir}/none.csv", "--pdf", "{pdf}"},
     8,
     "Cannot open this file!",
     TPrior::None,
     "{dir}/none.csv: No such file or directory"},
    {"FromDirectory",
     TUnit::None,
     {"--from", "{dir}", "--pdf", "{pdf}"},
     8,
     "Cannot open this file!",
     TPrior::None,
     "{dir}: it is a folder (Is a directory)"},
    {"FromDamagedFile", TUnit::None, {"--from", "{damaged}", "--output", "{out}"}, 9, "Error while reading this file!"},
    {"UnknownOption", TUnit::Working, {"--port", "COM1", "--verbose"}, 2, kUsage + "unknown option --verbose"},
    {"PortAboveSixteen", TUnit::Working, {"--port", "COM17"}, 2, kUsage + "--port"},
    {"PortZero", TUnit::Working, {"--port", "COM0"}, 2, kUsage + "--port"},
    {"PortOtherName", TUnit::Working, {"--port", "ttyS0"}, 2, kUsage + "--port"},
    {"PortBadNetworkAddress", TUnit::Working, {"--port", "tcp://nowhere"}, 2, kUsage + "--port"},
    {"NegativeTime", TUnit::Working, {"--watch", "-1"}, 2, kUsage + "--watch"},
    {"TimeNoNumber", TUnit::Working, {"--watch", "1e3"}, 2, kUsage + "--watch"},
    {"MissingValueAtTheEnd", TUnit::Working, {"--output"}, 2, kUsage + "--output needs a value"},
    {"MissingValueBeforeOption", TUnit::Working, {"--output", "--pdf", "{pdf}"}, 2, kUsage + "--output needs a value"},
    {"StrayArgument", TUnit::Working, {"{out}"}, 2, kUsage + "unexpected argument"},
    {"WatchWithOutput", TUnit::Working, {"--watch", "1", "--output", "{out}"}, 2, kUsage + "--output"},
    {"FromWithPort", TUnit::Working, {"--from", "{known}", "--port", "COM1"}, 2, kUsage + "--port"},
    {"OptionTwice", TUnit::Working, {"--pdf", "{pdf}", "--pdf", "{pdf}"}, 2, kUsage + "--pdf is given twice"},
    {"UnitWithWatch", TUnit::Working, {"--watch", "1", "--unit", "press-1"}, 2, kUsage + "--unit"},
    {"UnitEmpty", TUnit::None, {"--from", "{known}", "--unit", ""}, 2, kUsage + "--unit needs a value"},
    {"ValuesInline", TUnit::Working, {"--port=COM2", "--output={out}"}, 4, "Cannot open COM-Port!"},
    {"InventoryOptionAlone", TUnit::Working, {"--parallel", "4"}, 2, kUsage + "--parallel needs --inventory"},
    {"InventoryPdfWithAFile",
     TUnit::Working,
     {"--inventory", "{known}", "--output-dir", "{dir}", "--pdf", "{pdf}"},
     2,
     kUsage + "--pdf with --inventory takes no file"},
    {"JsonWithOutput",
     TUnit::Working,
     {"--port", "COM1", "--format", "json", "--output", "{out}"},
     2,
     kUsage + "--output cannot be used with --format or --textfile"},
    {"JsonWithoutPort", TUnit::Working, {"--format", "json"}, 2, kUsage + "--format and --textfile need --port"},
    {"BadInventoryValue",
     TUnit::Working,
     {"--inventory", "{known}", "--format", "json", "--retries", "11"},
     2,
     kUsage + "--retries: takes a whole number from 0 to 10, not \"11\""},
};

// The test name is Name, so every Name must be unique and use only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ReadoutExit, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The limits are those of typing: texts up to them are taken whole, longer
// ones are cut where typing would have stopped.
struct TLimitCase {
    const char* Name;
    std::string Location, Description;
    // The expected text of the data file after the program has shortened the typed inputs.
    std::string FileLocation, FileDescription;  // lines 2 and 4 of the data file
};

void PrintTo(const TLimitCase& c, std::ostream* os) { *os << c.Name; }

class ReadoutLimits : public ::testing::TestWithParam<TLimitCase> {};

TEST_P(ReadoutLimits, ProjectInformationAsTypingWouldLeaveIt)
{
    const TLimitCase& c = GetParam();
    // Without --output the data file goes to standard output, so Lines(end.Out) holds it.
    TReadoutPlace place;
    const std::string known = std::string(QX_TESTS_SOURCE_DIR) + "/files/fixtures/known.csv";
    const TChildEnd end =
        RunReadout(place, {"--from", known, "--location", c.Location, "--description", c.Description});
    ASSERT_TRUE(end.Exited);
    ASSERT_EQ(end.Code, 0) << end.Err;
    const std::vector<std::string> lines = Lines(end.Out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], c.FileLocation);
    EXPECT_EQ(lines[3], c.FileDescription);
}

// Two of these joined by a line break make a 299-character description.
const std::string y149(149, 'y');
// The expectations count a break as the two characters " \t": 149+2+149 fills AtTheLimits exactly,
// Longer loses its "zz", and in BreakAtTheEnd 299 "y"s leave no room for the break, so neither it
// nor "z" is written. The location keeps 70 characters, and the 71-character input loses its final
// "x".
const TLimitCase kLimitCases[] = {
    {"AtTheLimits", std::string(70, 'x'), y149 + "\n" + y149, std::string(70, 'x'), y149 + " \t" + y149},
    {"Longer", std::string(75, 'x'), y149 + "\n" + y149 + "zz", std::string(70, 'x'), y149 + " \t" + y149},
    // A line break that does not fit whole is left out; "\xC3\xBC" is one character.
    {"BreakAtTheEnd", std::string(69, 'x') + "\xC3\xBC" + "x", std::string(299, 'y') + "\nz",
     std::string(69, 'x') + "\xFC", std::string(299, 'y')},
};

// As for ReadoutExit, Name must be a valid and unique test name.
INSTANTIATE_TEST_SUITE_P(Cases, ReadoutLimits, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// --help lists every exit code with the system's text; --version the version.
TEST(ReadoutArguments, HelpAndVersion)
{
    TReadoutPlace place;
    const TChildEnd help = RunReadout(place, {"--help"});
    ASSERT_TRUE(help.Exited);
    EXPECT_EQ(help.Code, 0);
    EXPECT_EQ(help.Err, "");
    // "  3  \"" only checks that code 3 is listed; its full text is checked below with kNoPort.
    for (const char* line : {"  0  success", "  1  any other failure", "  2  bad arguments", "  3  \"" /* no port */,
                             "  4  \"Cannot open COM-Port!\"", "  5  \"Communication failed!\"",
                             "  6  \"Upload Error!\"", "  7  \"Cannot write this file!\"",
                             "  8  \"Cannot open this file!\"", "  9  \"Error while reading this file!\""})
        EXPECT_NE(help.Out.find(line), std::string::npos) << line;
    EXPECT_NE(help.Out.find("  3  \"" + kNoPort + "\""), std::string::npos);

    // The short option must print exactly the same help.
    EXPECT_EQ(RunReadout(place, {"-h"}).Out, help.Out);

    const TChildEnd version = RunReadout(place, {"--version"});
    ASSERT_TRUE(version.Exited);
    EXPECT_EQ(version.Code, 0);
    // Exact, including the trailing newline.
    EXPECT_EQ(version.Out, "quadrelix-readout 1.7\n");
}

}  // namespace
