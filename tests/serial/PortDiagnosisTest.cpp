// Why a port cannot be opened, as the operator is told it, through the real
// serial layer on pseudo-terminals; who holds a device; what each port is.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "serial/PortDiagnosis.h"
#include "serial/TCommPort.h"
#include "support/LinkFixture.h"
#include "support/Unprivileged.h"

using namespace linktest;

namespace {

// The error OpenPort raised for portName; a failed expectation when it raised none.
ECommError OpenFailure(const TTempRoots& roots, const std::string& portName)
{
    // The port is built over the map of these roots, so the name is resolved against the temporary
    // links and dev directories that the case set up.
    TCommPort port(roots.Map());
    port.SetPortName(portName);
    try {
        // Only an ECommError is caught; on success control falls through to the failure below.
        port.OpenPort();
    } catch (const ECommError& e) {
        return e;
    }
    // The failure is non-fatal so a table loop goes on; the returned ECommError(ceOpen, 0) lets
    // the caller keep checking, and those checks then report which expected texts are absent.
    ADD_FAILURE() << portName << " opened";
    return ECommError(ceOpen, 0);
}

// Each part is checked on its own, so every missing piece gives its own failure and each failure
// prints the whole text.
void ExpectHolds(const std::string& text, const std::vector<std::string>& parts)
{
    for (const std::string& part : parts)
        EXPECT_NE(text.find(part), std::string::npos) << "missing \"" << part << "\" in:\n" << text;
}

// This process's id as decimal text, which is what "{pid}" expands to.
std::string Self() { return std::to_string(::getpid()); }

// A process id that belongs to no process: one of ours that has ended.
long DeadPid()
{
    // _exit ends the child at once without running exit handlers or flushing its copy of the
    // parent's stdio buffers.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    // Reaping the child means its id no longer names even a zombie, so it names no process until
    // the kernel hands it out again.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// One row of the open-failure table: a description for SCOPED_TRACE, the setup, and the code,
// errno and texts the resulting error must carry.
struct ReasonCase {
    const char* what;
    // Sets up the roots and answers the port name to open.
    std::function<std::string(TTempRoots&, std::vector<std::shared_ptr<void>>&)> setUp;
    // The ECommError code the failed open must raise.
    TCommErrorCode code;
    // The expected errno; it is compared with SystemError() after a cast to std::uint32_t.
    int error;
    // Texts the reason must hold; "{dev}" stands for the roots' dev directory,
    // "{links}" for the links directory, "{pid}" for this process.
    std::vector<std::string> says;
};

// Each key is replaced at every place it occurs; with Links "/r/links", "{links}/COM1" becomes
// "/r/links/COM1".
std::string Expand(std::string text, const TTempRoots& roots)
{
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{dev}", roots.roots.Dev},
                                     {"{links}", roots.roots.Links},
                                     {"{pid}", Self()}}) {
        // The search restarts from the beginning after each replacement, so adjacent or repeated
        // keys are all caught.
        for (std::size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, key.size(), value);
    }
    return text;
}

// Table-driven: each case gets fresh roots and its own keep list, runs its setup, opens the
// returned name once and checks the raised error.
TEST(OpenFailureReason, EachKindOfFailureIsExplainedWithTheDevice)
{
    const ReasonCase cases[] =
        {
            {"held by another open of ours",
             [](TTempRoots& roots, std::vector<std::shared_ptr<void>>& keep) {
                 // The holder opens COM1 first in this same process, so the second open fails with
                 // EWOULDBLOCK and the reason must name this process's id.
                 auto pty = std::make_shared<TPty>();
                 roots.Link("COM1", pty->SlavePath());
                 auto holder = std::make_shared<TCommPort>(roots.Map());
                 holder->SetPortName("COM1");
                 holder->OpenPort();
                 // Moving the pty and the open holder into keep holds both until after the failing
                 // open; without that, the holder would close when the lambda returns and COM1
                 // would open.
                 keep = {pty, holder};
                 return std::string("COM1");
             },
             ceOpen,
             EWOULDBLOCK,
             {"COM1 is the port link {links}/COM1, which leads to /dev/pts/", "It is in use by ", "(PID {pid})",
              "Close that program"}},
            {"link to nothing",
             [](TTempRoots& roots, std::vector<std::shared_ptr<void>>&) {
                 // The target under dev is never created, so the link resolves to a path that does
                 // not exist.
                 roots.Link("COM2", roots.roots.Dev + "/ttyUSB7");
                 return std::string("COM2");
             },
             ceOpen,
             ENOENT,
             {"COM2 is the port link {links}/COM2, which points to {dev}/ttyUSB7", "does not exist",
              "Start it again, or remove the link"}},
            {"a link whose pseudo-terminal closed",
             [](TTempRoots& roots, std::vector<std::shared_ptr<void>>&) {
                 // The pty is destroyed on return, so the link is left pointing at a slave that no
                 // longer exists, which the reason calls "points to" rather than "leads to".
                 auto pty = std::make_unique<TPty>();
                 roots.Link("COM3", pty->SlavePath());
                 return std::string("COM3");  // the pty closes here
             },
             ceOpen,
             ENOENT,
             {"COM3 is the port link {links}/COM3, which points to /dev/pts/", "does not exist"}},
            {"no device behind the name",
             [](TTempRoots&, std::vector<std::shared_ptr<void>>&) { return std::string("COM9"); },
             ceOpen,
             ENOENT,
             {"There is no serial device behind COM9"}},
            {"no port selected",
             [](TTempRoots&, std::vector<std::shared_ptr<void>>&) { return std::string(); },
             ceOpen,
             ENOENT,
             {"No port is selected"}},
            {"not a serial device",
             [](TTempRoots& roots, std::vector<std::shared_ptr<void>>&) {
                 // A regular file behind a link: opening it fails with ENOTTY because it is no
                 // terminal.
                 std::ofstream(roots.roots.Dev + "/notes.txt") << "x";
                 roots.Link("COM4", roots.roots.Dev + "/notes.txt");
                 return std::string("COM4");
             },
             ceOpen,
             ENOTTY,
             {"COM4 is the port link {links}/COM4, which leads to {dev}/notes.txt", "not a serial device"}},
            {"links in a directory others may write to",
             [](TTempRoots& roots, std::vector<std::shared_ptr<void>>& keep) {
                 auto pty = std::make_shared<TPty>();
                 roots.Link("COM5", pty->SlavePath());
                 ::chmod(roots.roots.Links.c_str(), 0777);
                 keep = {pty};
                 return std::string("COM5");
             },
             ceOpen,
             ENOENT,
             {"COM5 is a port link in {links}", "chmod 700 {links}"}},
            // A device named by its path is not introduced as itself, and one
            // that never was is not said to be gone.
            {"a device path that does not exist",
             [](TTempRoots& roots, std::vector<std::shared_ptr<void>>&) { return roots.roots.Dev + "/ttyUSB7"; },
             ceOpen,
             ENOENT,
             {"{dev}/ttyUSB7 does not exist: No such file or directory (error 2).\nCheck the name"}},
            {"a device path that is no serial device",
             [](TTempRoots& roots, std::vector<std::shared_ptr<void>>&) {
                 // The same ENOTTY case as COM4, but named by its absolute path, so no link is
                 // involved.
                 std::ofstream(roots.roots.Dev + "/notes.txt") << "x";
                 return roots.roots.Dev + "/notes.txt";
             },
             ceOpen,
             ENOTTY,
             {"{dev}/notes.txt is not a serial device ("}},
            {"a device path held by another open of ours",
             [](TTempRoots& roots, std::vector<std::shared_ptr<void>>& keep) {
                 // The holder opens the slave by its path rather than through a link, so the
                 // reason starts from the device path.
                 auto pty = std::make_shared<TPty>();
                 auto holder = std::make_shared<TCommPort>(roots.Map());
                 holder->SetPortName(pty->SlavePath());
                 holder->OpenPort();
                 keep = {pty, holder};
                 return pty->SlavePath();
             },
             ceOpen,
             EWOULDBLOCK,
             {"/dev/pts/", " is in use by ", "(PID {pid})"}},
        };
    // Cases are independent: each builds its own roots and keep list inside the loop body.
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(c.what);
        TTempRoots roots;
        // Declared after roots, so keep is destroyed first and the held pty and port close while
        // the roots still exist.
        std::vector<std::shared_ptr<void>> keep;
        const std::string name = c.setUp(roots, keep);
        const ECommError e = OpenFailure(roots, name);
        EXPECT_EQ(e.Code(), c.code);
        // SystemError() is unsigned, so the expected errno is cast to match.
        EXPECT_EQ(e.SystemError(), std::uint32_t(c.error));
        for (const std::string& part : c.says)
            ExpectHolds(e.Reason(), {Expand(part, roots)});
        // The reason must not introduce a name as itself; for "COM1" the text "COM1 is COM1." must
        // not appear.
        EXPECT_EQ(e.Reason().find(name + " is " + name + "."), std::string::npos) << e.Reason();
        // A device named by its absolute path was never resolved earlier, so its reason must not
        // say it is gone "any more".
        if (name.starts_with('/')) {
            EXPECT_EQ(e.Reason().find("any more"), std::string::npos) << e.Reason();
        }
        // The reason travels with the error's own text, for an error that escapes.
        ExpectHolds(e.what(), {e.Reason()});
    }
}

TEST(OpenFailureReason, ADeviceThatWentAwayIsNamedAsItWas)
{
    TTempRoots roots;
    // The pty stays alive for the whole test; only the dev-side link to it is removed.
    auto pty = std::make_unique<TPty>();
    // A device of the machine (not a port link) that is unplugged later.
    const std::string device = roots.roots.Dev + "/ttyUSB0";
    // The link under dev is the only device there, so COM1 maps to it through the device numbering
    // rather than through a port link.
    std::filesystem::create_symlink(pty->SlavePath(), device);
    TCommPort port(roots.Map());
    port.SetPortName("COM1");
    // The first open succeeds, so the port has seen which device COM1 was.
    port.OpenPort();
    port.ClosePort();
    ::unlink(device.c_str());
    try {
        // After the unlink, COM1 resolves to nothing; the expected reason still names the device
        // COM1 was at the first open and calls it gone.
        port.OpenPort();
        FAIL() << "opened a device that is gone";
    } catch (const ECommError& e) {
        EXPECT_EQ(e.Code(), ceOpen);
        ExpectHolds(e.Reason(), {"COM1 was " + device + ", which is gone", "unplugged"});
    }
}

// The facts of a refused open and what the operator is told to do.
TEST(OpenFailureReason, PermissionReasonFitsTheUserAndTheDevice)
{
    // inSession and listed fill InSessionGroups and ListedInGroup; the three trailing flags
    // default to false so most rows leave them off.
    struct Case {
        const char* what;
        mode_t mode;
        bool inSession, listed;
        std::vector<std::string> says, never;
        bool rootGroup = false, inSerialGroup = false, listedInSerialGroup = false;
    };
    // Each row lists texts the reason must hold and texts it must never hold, so a remedy that
    // does not fit the facts (usermod for someone already listed, joining root's group) is caught.
    const Case cases[] = {
        {"not in the group",
         S_IFCHR | 0660,
         false,
         false,
         {"group dialout (crw-rw----)", "you (alice) are not in the group dialout", "sudo usermod -aG dialout alice",
          "log out and log in again"},
         {"chmod"}},
        {"added, but the session is older",
         S_IFCHR | 0660,
         false,
         true,
         {"were added to the group dialout, but this session began before that", "Log out and log in again"},
         {"usermod", "chmod"}},
        {"in the group and still refused",
         S_IFCHR | 0660,
         true,
         false,
         {"although you (alice) are in the group dialout", "ask your administrator"},
         {"usermod", "chmod"}},
        {"only the owner may",
         S_IFCHR | 0600,
         false,
         false,
         {"(crw-------)", "only root may read and write it", "You (alice) are not in the group dialout",
          "sudo chmod g+rw /dev/ttyUSB0", "sudo usermod -aG dialout alice", "log in again", "MODE=\"0660\""},
         {}},
        {"only the owner may, and we are in the group",
         S_IFCHR | 0600,
         true,
         true,
         {"You (alice) are in the group dialout", "sudo chmod g+rw /dev/ttyUSB0"},
         {"usermod", "log in again"}},
        {"root's own group: never join it",
         S_IFCHR | 0600,
         false,
         false,
         {"only root may read and write it", "not a group to join", "sudo chgrp uucp /dev/ttyUSB0",
          "sudo chmod g+rw /dev/ttyUSB0", "sudo usermod -aG uucp alice", "log in again", "GROUP=\"uucp\""},
         {"-aG root"},
         true},
        {"root's own group, and already in the serial group",
         S_IFCHR | 0660,
         false,
         false,
         {"sudo chgrp uucp /dev/ttyUSB0"},
         {"usermod", "log in again"},
         true,
         true},
        {"root's own group, added to the serial group after the session began",
         S_IFCHR | 0600,
         false,
         false,
         {"sudo chgrp uucp /dev/ttyUSB0", "log out and log in again"},
         {"usermod"},
         true,
         false,
         true},
    };
    // The facts are filled by hand, so each combination of mode, group and membership is checked
    // without a real device or user.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPermissionFacts facts;
        facts.Device = "/dev/ttyUSB0";
        facts.Owner = "root";
        // With rootGroup set, the device's group is "root" and the expected advice moves the
        // device to SerialGroup with chgrp instead of joining root.
        facts.Group = c.rootGroup ? "root" : "dialout";
        facts.GroupIsRoot = c.rootGroup;
        facts.SerialGroup = "uucp";
        facts.InSerialGroup = c.inSerialGroup;
        facts.ListedInSerialGroup = c.listedInSerialGroup;
        // The mode keeps the S_IFCHR bit, so it renders with a leading 'c': 0660 gives
        // "crw-rw----" and 0600 gives "crw-------".
        facts.Mode = c.mode;
        facts.User = "alice";
        facts.InSessionGroups = c.inSession;
        facts.ListedInGroup = c.listed;
        const std::string text = PermissionReason(facts);
        ExpectHolds(text, c.says);
        // A "never" part found anywhere in the text is a failure, and the whole text is printed
        // with it.
        for (const std::string& part : c.never)
            EXPECT_EQ(text.find(part), std::string::npos) << "\"" << part << "\" in:\n" << text;
    }
}

// The unprivileged open runs through the real serial layer: as nobody where
// the tests run as root, else as ourselves on a device we made unusable.
TEST(OpenFailureReason, ADeviceTheUserMayNotOpenNamesTheGroupAndTheRemedy)
{
    // The device must stay unusable for the unprivileged open for as long as the run below lasts.
    unprivileged::TForbiddenPty pty;
    struct stat st {};
    ASSERT_EQ(::stat(pty.SlavePath().c_str(), &st), 0);
    // getgrgid returns null for a gid with no group entry; the number itself is then used as the
    // group name.
    const group* gr = ::getgrgid(st.st_gid);
    const std::string groupName = gr ? gr->gr_name : std::to_string(st.st_gid);
    const std::string slave = pty.SlavePath();

    std::string why;
    // Run hands back only a string, so the lambda packs code, errno, reason, tooltip and problem
    // into one text, split by "@@" markers read further down.
    const std::optional<std::string> out = unprivileged::Run(
        [&] {
            // Made inside the run so the links directory belongs to the user the open runs as; one
            // owned by anyone else is ignored.
            TTempRoots roots;
            roots.Link("COM1", slave);
            const ECommError e = OpenFailure(roots, "COM1");
            // DescribePort is asked after the failed open; its Problem must give the same reason
            // without opening the device.
            const TPortDescription d = DescribePort(*roots.Map(), "COM1");
            return std::to_string(e.Code()) + " " + std::to_string(e.SystemError()) + "\n" + e.Reason() +
                   "\n@@ tool tip\n" + d.About + "\n@@ problem\n" + d.Problem;
        },
        why);
    // An empty result means the unprivileged run could not be made here; why holds the reason
    // given for the skip.
    if (!out)
        GTEST_SKIP() << why;

    // The first line is the code and errno, e.g. "ceOpen's value EACCES's value" followed by a
    // newline, as the lambda formats it.
    ExpectHolds(*out, {std::to_string(ceOpen) + " " + std::to_string(EACCES) + "\n",
                       "which leads to " + slave + ".\nYou may not open it", "group " + groupName});
    // Running as root with the slave in gid 0: the reason must refuse joining root's group and
    // still give the chmod and usermod steps.
    if (::geteuid() == 0 && st.st_gid == 0) {
        // Where pseudo-terminals belong to root's group (some containers).
        ExpectHolds(*out, {"only root may read and write it", "not a group to join", "sudo chmod g+rw " + slave,
                           "sudo usermod -aG ", " nobody", "log in again"});
    } else if (::geteuid() == 0) {
        ExpectHolds(*out, {"only root may read and write it", "You (nobody) are not in the group " + groupName,
                           "sudo chmod g+rw " + slave, "sudo usermod -aG " + groupName + " nobody", "log in again"});
    } else {
        // Run as ourselves, the device is our own and only its mode forbids us, so the remedy is
        // chmod u+rw rather than a group change.
        ExpectHolds(*out, {"It is yours, but its mode lets not even you read and write it", "chmod u+rw " + slave});
    }
    // The Port menu says the same without opening the device.
    const std::string problem = out->substr(out->find("@@ problem\n"));
    // The slice from the problem marker to the end holds only the Problem text.
    ExpectHolds(problem, {"You may not open it", slave});
    // The slice from the tooltip marker runs to the end and so also holds the problem, but
    // "Device:" is only required to appear in it.
    ExpectHolds(out->substr(out->find("@@ tool tip\n")), {"Device: " + slave});
}

TEST(Holders, ALiveLockFileNamesItsProgramAndAStaleOneIsIgnored)
{
    TTempDir dir;
    TDiagnosisRoots roots;
    // The first directory gets a text lock file naming a process that has ended; the second a
    // binary lock naming this process.
    roots.LockDirs = {dir.Make("var-lock"), dir.Make("run-lock")};
    // Text as the HDB convention writes it, and a binary int as older programs do.
    std::ofstream(roots.LockDirs[0] + "/LCK..ttyUSB0") << "      " << DeadPid() << "\n";
    {
        // Written as the raw sizeof(int) bytes of this process's id in native byte order.
        const int pid = ::getpid();
        std::ofstream(roots.LockDirs[1] + "/LCK..ttyUSB0", std::ios::binary)
            .write(reinterpret_cast<const char*>(&pid), sizeof pid);
    }
    // Only the live lock counts: the dead id's lock is skipped, and nothing here has the device
    // open.
    const std::vector<THolder> holders = FindHolders("/dev/ttyUSB0", roots);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].Pid, ::getpid());
    // The holder's program is this test binary, found from the live process id.
    EXPECT_EQ(holders[0].Program, "test_serial");
    // How names the lock file that proved the hold, so the operator knows where to look.
    EXPECT_EQ(holders[0].How, "lock file " + roots.LockDirs[1] + "/LCK..ttyUSB0");

    // Nothing holds a device no lock and no process knows.
    EXPECT_TRUE(FindHolders("/dev/ttyUSB9", roots).empty());
}

TEST(Holders, AProcessWithTheDeviceOpenIsFound)
{
    // The pty keeps its slave open in this process, so this process is the one holder found.
    TPty pty;  // holds its slave open in this process
    TDiagnosisRoots roots;
    // With no lock directories, only open file descriptors can reveal a holder, and How says
    // "open".
    roots.LockDirs = {};
    const std::vector<THolder> holders = FindHolders(pty.SlavePath(), roots);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].Pid, ::getpid());
    EXPECT_EQ(holders[0].How, "open");
}

class PortDescriptionTest : public ::testing::Test {
protected:
    // A USB serial adapter as the kernel lays it out in sysfs: the tty's
    // device is the adapter's port, below its interface, below the USB device.
    void FakeUsbAdapter(const std::string& tty)
    {
        // The USB device directory; the attribute files written below belong here, two levels
        // above the tty.
        const std::string usb = roots.roots.Sys + "/devices/pci0000:00/0000:00:14.0/usb1/1-2";
        const std::string port = usb + "/1-2:1.0/" + tty;
        std::filesystem::create_directories(port);
        std::filesystem::create_directories(roots.roots.Sys + "/bus/usb-serial/drivers/ftdi_sio");
        // From the port directory seven ".." steps climb to the sys root (1-2:1.0, 1-2, usb1,
        // 0000:00:14.0, pci0000:00, devices, root), then down into the driver's directory; the
        // expected "Driver:" line carries that last name.
        std::filesystem::create_directory_symlink("../../../../../../../bus/usb-serial/drivers/ftdi_sio",
                                                  port + "/driver");
        // Each value ends in a newline as sysfs files do; the expected description has none, so
        // trailing newlines are dropped when read.
        for (const auto& [file, text] :
             std::vector<std::pair<std::string, std::string>>{{"idVendor", "0403\n"},
                                                              {"idProduct", "6001\n"},
                                                              {"manufacturer", "FTDI\n"},
                                                              {"product", "FT232R USB UART\n"},
                                                              {"serial", "A50285BI\n"}})
            std::ofstream(usb + "/" + file) << text;
        // The class entry's device link climbs three steps (tty, class, root) from class/tty/<tty>
        // and leads to the port directory created above.
        std::filesystem::create_directories(roots.roots.Sys + "/class/tty/" + tty);
        std::filesystem::create_directory_symlink("../../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/" + tty,
                                                  roots.roots.Sys + "/class/tty/" + tty + "/device");
    }

    TTempRoots roots;
};

TEST_F(PortDescriptionTest, AUsbAdapterShowsMakerProductSerialAndDriver)
{
    TPty pty;
    // The node stands in for /dev/ttyUSB0; sysfs knows it by that name.
    std::filesystem::create_symlink(pty.SlavePath(), roots.roots.Dev + "/ttyUSB0");
    FakeUsbAdapter("ttyUSB0");
    // ttyUSB0 is the only device under the roots, so it takes COM1.
    const TPortDescription d = DescribePort(*roots.Map(), "COM1");
    ExpectHolds(d.About, {"Device: " + roots.roots.Dev + "/ttyUSB0",
                          "USB adapter: FTDI FT232R USB UART, serial number A50285BI (0403:6001)", "Driver: ftdi_sio"});
    // An empty Problem means the device is usable as far as describing goes.
    EXPECT_EQ(d.Problem, "");
}

TEST_F(PortDescriptionTest, ANetworkPortShowsItsAddressWithoutBeingContacted)
{
    // A link may hold a network address rather than a file path; it is read as text, not followed.
    roots.Link("COM5", "rfc2217://127.0.0.1:1");
    const TPortDescription d = DescribePort(*roots.Map(), "COM5");
    ExpectHolds(d.About, {"Network port: rfc2217://127.0.0.1:1",
                          "Port link: " + roots.roots.Links + "/COM5 \u2192 rfc2217://127.0.0.1:1"});
    // No Problem is reported although nothing was contacted at that address.
    EXPECT_EQ(d.Problem, "");
}

TEST_F(PortDescriptionTest, TheSimulatedUnitsLinkReadsAsSuchWhileItsNoteHolds)
{
    TPty pty;
    // Link returns the full path of the link it made, used below to place and check the note.
    const std::string link = roots.Link("COM2", pty.SlavePath());
    ASSERT_TRUE(WritePortNote(link, "Simulated turning unit (quadrelix-unit-sim)"));
    // While the note's target matches the link, its about text heads the description.
    TPortDescription d = DescribePort(*roots.Map(), "COM2");
    ExpectHolds(d.About, {"Simulated turning unit (quadrelix-unit-sim)", "Device: " + pty.SlavePath(),
                          "Port link: " + link + " \u2192 " + pty.SlavePath()});

    // A note for an earlier target, or from a publisher that has died, says nothing.
    TPty other;
    ::unlink(link.c_str());
    // The link now leads to another pty, so the note's recorded target no longer matches and its
    // text is ignored.
    roots.Link("COM2", other.SlavePath());
    EXPECT_EQ(DescribePort(*roots.Map(), "COM2").About.find("Simulated"), std::string::npos);
    // A note whose target matches but whose pid names an ended process is ignored as well.
    std::ofstream(PortNotePath(link)) << "target=" << other.SlavePath() << "\npid=" << DeadPid()
                                      << "\nabout=Simulated turning unit\n";
    EXPECT_EQ(DescribePort(*roots.Map(), "COM2").About.find("Simulated"), std::string::npos);
    // Removing the note deletes its file next to the link.
    RemovePortNote(link);
    EXPECT_FALSE(std::filesystem::exists(PortNotePath(link)));
}

TEST_F(PortDescriptionTest, ALinkToNothingSaysSoAndWhy)
{
    // The link target names a pts number with no device, so the description and the problem both
    // say where it points.
    const std::string link = roots.Link("COM3", "/dev/pts/999999");
    const TPortDescription d = DescribePort(*roots.Map(), "COM3");
    ExpectHolds(d.About, {"Port link: " + link + " \u2192 /dev/pts/999999 (points to nothing)"});
    ExpectHolds(d.Problem, {"which points to /dev/pts/999999", "does not exist"});
}

}  // namespace

TEST(PortNoteFormat, WhatThePublisherWritesTheReaderTakesAndNothingElse)
{
    // A note with a nonzero pid, round-tripped through the writer and the parser.
    const TPortNote note{"/dev/pts/7", 4242, kSimulatedUnitAbout};
    const std::optional<TPortNote> back = ParsePortNote(PortNoteText(note));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Target, note.Target);
    EXPECT_EQ(back->Pid, note.Pid);
    EXPECT_EQ(back->About, "Simulated turning unit (quadrelix-unit-sim)");

    // An about line from outside stays one printable line.
    EXPECT_EQ(ParsePortNote(PortNoteText({"/dev/pts/7", 1, "two\tlines\r"}))->About, "two?lines");

    // Each text lacks a target or a pid, or has a pid that is not a positive number, and each is
    // refused.
    for (const char* text : {"", "pid=12\nabout=x\n", "target=/dev/pts/7\nabout=x\n", "target=/dev/pts/7\npid=x12\n",
                             "target=/dev/pts/7\npid=-3\n", "target=/dev/pts/7\npid=0\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParsePortNote(text));
    }
}
