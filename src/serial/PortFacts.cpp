/*
 * Reads facts about a serial device from the filesystem, /proc, the user and group databases and
 * sysfs, for the diagnosis wording. Small helpers in PortFacts read bounded files, make text fit
 * for display, follow links and parse process ids. ProcessLives checks a pid against the Proc
 * root, so stale locks and notes are ignored. FindHolders tries three sources in turn and keeps
 * the first that names anyone. CurrentPermissionFacts compares the device's owner, group and mode
 * with this process's ids and with the group database. Every path into /proc goes through
 * TDiagnosisRoots, so tests can point it at a directory of their own.
 */
#include "serial/PortFacts.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "serial/PortNote.h"

namespace PortFacts {

std::string ReadSmallFile(const std::string& path, std::size_t max)
{
    // A missing file, an unreadable one and an empty one all give an empty string, so callers
    // cannot tell them apart.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string text(max, '\0');
    in.read(text.data(), static_cast<std::streamsize>(max));
    // gcount is the number of bytes actually read: a 10-byte file read with max 64 gives a 10-byte
    // string.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::string CleanLine(std::string text, std::size_t max)
{
    // Trailing newlines, carriage returns, spaces and NULs go first, so a sysfs value "FTDI\n"
    // becomes "FTDI" rather than "FTDI?".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    for (char& c : text) {
        // Every other control byte, and DEL, becomes '?', so text from a device or a process
        // cannot put control characters into the wording.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    // The text is cut at max characters and "..." is added: with max 8, "abcdefghij" becomes
    // "abcdefgh...".
    if (text.size() > max)
        text = text.substr(0, max) + "...";
    return text;
}

bool IsSymlink(const std::string& path)
{
    struct stat st {};
    // lstat tests the link itself rather than its target, so a dangling link still counts as a
    // symlink.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string LinkTarget(const std::string& path)
{
    char target[PATH_MAX];
    // readlink does not terminate the text, so the returned length bounds the string. The target
    // is not resolved and may be relative.
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0)
        return {};
    return std::string(target, static_cast<std::size_t>(n));
}

std::string Canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    // realpath fails on a dangling link or a missing path, and callers test for the empty result.
    if (!::realpath(path.c_str(), resolved))
        return {};
    return resolved;
}

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // Text with no slash is returned whole. A trailing slash gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

std::optional<long> ParsePid(std::string_view text)
{
    // Leading blanks and a trailing newline, space or NUL are stripped, then all the rest must be
    // a positive decimal. " 4242\n" gives 4242, while "42x", "0", "-1" and "self" give none.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\0'))
        text.remove_suffix(1);
    long pid = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec != std::errc{} || p != text.data() + text.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

bool ProcessLives(const TDiagnosisRoots& roots, long pid)
{
    struct stat st {};
    // A process counts as alive while its directory exists under the Proc root.
    return pid > 0 && ::stat((roots.Proc + "/" + std::to_string(pid)).c_str(), &st) == 0;
}

}  // namespace PortFacts

using namespace PortFacts;

namespace {

using Clock = std::chrono::steady_clock;

// argv[0] without its directories; the kernel's short name where the
// command line is hidden or empty.
std::string ProgramName(const TDiagnosisRoots& roots, long pid)
{
    const std::string dir = roots.Proc + "/" + std::to_string(pid);
    const std::string cmdline = ReadSmallFile(dir + "/cmdline");
    // cmdline separates arguments with NULs. When there is none, find gives npos and substr keeps
    // the whole text.
    const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    std::string name = CleanLine(BaseName(argv0), 60);
    // comm is read when argv[0] yields nothing, for example when cmdline is empty.
    if (name.empty())
        name = CleanLine(ReadSmallFile(dir + "/comm", 64), 60);
    return name.empty() ? "a program" : name;
}

std::string UserName(uid_t uid)
{
    // getpwuid_r places the entry's strings in buffer. On any failure, or when there is no entry,
    // the numeric uid is returned.
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

// Lists the name and members of gid; false when the group database has no such group.
bool GroupEntry(gid_t gid, std::string& name, std::vector<std::string>& members)
{
    std::vector<char> buffer(65536);
    group gr{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &gr, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    // A group without a name is shown by its number. Members are appended to what the vector
    // already holds.
    name = found->gr_name ? found->gr_name : std::to_string(gid);
    for (char** m = found->gr_mem; m && *m; ++m)
        members.emplace_back(*m);
    return true;
}

bool InSessionGroup(gid_t gid)
{
    // getgroups need not include the effective group, so it is tested first.
    if (::getegid() == gid)
        return true;
    const int n = ::getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    // The first call gives the count. The second call may return fewer entries, so only the first
    // got entries are searched.
    const int got = ::getgroups(n, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Holders of a flock or POSIX lock on the device, from /proc/locks:
// "1: FLOCK  ADVISORY  WRITE 4242 00:19:5 0 EOF" (device numbers in hex).
std::vector<THolder> LockHolders(const std::string& device, const TDiagnosisRoots& roots)
{
    std::vector<THolder> holders;
    struct stat st {};
    // A device that cannot be stat'd has no device number and inode to match, so the result has no
    // lock holders.
    if (::stat(device.c_str(), &st) != 0)
        return holders;
    // At most 1 MiB of /proc/locks is read. A line is an entry with field 4 the pid and field 5
    // the MAJ:MIN:INODE triple.
    std::istringstream locks(ReadSmallFile(roots.Proc + "/locks", 1 << 20));
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
        if (f.size() < 6 || f[1] == "->")
            continue;  // a waiter, not a holder
        const std::string& where = f[5];
        const std::size_t c1 = where.find(':'), c2 = where.find(':', c1 + 1);
        if (c1 == std::string::npos || c2 == std::string::npos)
            continue;
        unsigned maj = 0, min = 0;
        unsigned long long ino = 0;
        // Major and minor are hex and the inode is decimal: "00:19:5" gives 0, 25 and 5. A part
        // that does not parse stays 0.
        std::from_chars(where.data(), where.data() + c1, maj, 16);
        std::from_chars(where.data() + c1 + 1, where.data() + c2, min, 16);
        std::from_chars(where.data() + c2 + 1, where.data() + where.size(), ino, 10);
        // st_dev is the filesystem that holds the device node, and together with st_ino it
        // identifies the file the lock line names.
        if (maj != major(st.st_dev) || min != minor(st.st_dev) || ino != st.st_ino)
            continue;
        // A lock whose pid has no directory under Proc is not listed.
        if (const std::optional<long> pid = ParsePid(f[4]); pid && ProcessLives(roots, *pid))
            holders.push_back({*pid, ProgramName(roots, *pid), "lock"});
    }
    return holders;
}

// The UUCP lock files that terminal programs (minicom and others) leave:
// LCK..ttyUSB0 holding the process id, as text or as a binary int.
std::vector<THolder> LockFileHolders(const std::string& device, const TDiagnosisRoots& roots)
{
    std::vector<THolder> holders;
    // The lock name is the path below /dev with slashes turned into underscores: /dev/ttyUSB0
    // gives LCK..ttyUSB0, and /dev/usb/tty0 gives LCK..usb_tty0.
    std::string name = StartsWith(device, "/dev/") ? device.substr(5) : BaseName(device);
    std::replace(name.begin(), name.end(), '/', '_');
    for (const std::string& dir : roots.LockDirs) {
        const std::string file = dir + "/LCK.." + name;
        // Every lock directory is checked, so one process can be found twice. FindHolders drops
        // the duplicate.
        const std::string content = ReadSmallFile(file, 64);
        if (content.empty())
            continue;
        std::optional<long> pid = ParsePid(content);
        // Content that does not parse as text and is exactly sizeof(int) bytes long is read as a
        // pid in host byte order.
        if (!pid && content.size() == sizeof(int)) {
            int binary = 0;
            std::memcpy(&binary, content.data(), sizeof binary);
            if (binary > 0)
                pid = binary;
        }
        // A lock whose writer has died says nothing.
        if (pid && ProcessLives(roots, *pid))
            holders.push_back({*pid, ProgramName(roots, *pid), "lock file " + file});
    }
    return holders;
}

// Processes with the device open, as far as we may look into them.
std::vector<THolder> OpenHolders(const std::string& device, const TDiagnosisRoots& roots)
{
    std::vector<THolder> holders;
    // The budget covers the whole scan. When it runs out, the holders found so far are still
    // sorted and returned.
    const Clock::time_point deadline = Clock::now() + roots.HolderSearchBudget;
    DIR* proc = ::opendir(roots.Proc.c_str());
    if (!proc)
        return holders;
    while (const dirent* e = ::readdir(proc)) {
        if (Clock::now() > deadline)
            break;
        // Only numeric entries are processes, so entries such as "self" fail ParsePid and are
        // skipped.
        const std::optional<long> pid = ParsePid(e->d_name);
        if (!pid)
            continue;
        const std::string fdDir = roots.Proc + "/" + e->d_name + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds)
            continue;  // another user's process: not ours to look into
        bool holds = false;
        while (const dirent* fd = ::readdir(fds)) {
            // The descriptor link text must equal device exactly, so another path to the same
            // device would not match. "." and ".." are skipped.
            if (fd->d_name[0] != '.' && LinkTarget(fdDir + "/" + fd->d_name) == device) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (holds)
            holders.push_back({*pid, ProgramName(roots, *pid), "open"});
    }
    ::closedir(proc);
    // readdir gives entries in no set order, so the holders are sorted by pid.
    std::sort(holders.begin(), holders.end(), [](const THolder& a, const THolder& b) { return a.Pid < b.Pid; });
    return holders;
}

}  // namespace

TPermissionFacts CurrentPermissionFacts(const std::string& device)
{
    TPermissionFacts facts;
    facts.Device = device;
    // The effective uid is named because open checks against it.
    facts.User = UserName(::geteuid());
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        // When stat fails, owner and group are "?", Mode is 0 and every flag stays false.
        facts.Owner = facts.Group = "?";
        return facts;
    }
    facts.Mode = st.st_mode;
    facts.Owner = UserName(st.st_uid);
    facts.IsOwner = st.st_uid == ::geteuid();
    std::vector<std::string> members;
    // When the group database has no entry for the group, members stays empty and the group is
    // named by its number.
    if (!GroupEntry(st.st_gid, facts.Group, members))
        facts.Group = std::to_string(st.st_gid);
    facts.InSessionGroups = InSessionGroup(st.st_gid);
    facts.GroupIsRoot = st.st_gid == 0;
    // Debian and Ubuntu give serial devices to dialout, Arch and Fedora to uucp.
    for (const char* name : {"dialout", "uucp"}) {
        std::vector<char> buffer(65536);
        group gr{};
        group* found = nullptr;
        if (::getgrnam_r(name, &gr, buffer.data(), buffer.size(), &found) == 0 && found) {
            facts.SerialGroup = name;
            facts.InSerialGroup = InSessionGroup(found->gr_gid);
            for (char** m = found->gr_mem; m && *m; ++m)
                facts.ListedInSerialGroup = facts.ListedInSerialGroup || facts.User == *m;
            break;
        }
    }
    facts.ListedInGroup = std::find(members.begin(), members.end(), facts.User) != members.end();
    if (!facts.ListedInGroup) {
        // The user's own group counts as well, though the database lists no members for it.
        std::vector<char> buffer(16384);
        passwd pw{};
        passwd* found = nullptr;
        // The effective user's primary group from the password database is compared with the
        // device's group.
        if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found)
            facts.ListedInGroup = found->pw_gid == st.st_gid;
    }
    return facts;
}

std::vector<THolder> FindHolders(const std::string& device, const TDiagnosisRoots& roots)
{
    // The best evidence alone: a lock names the holder; an open descriptor
    // may belong to a program that merely watches the line.
    std::vector<THolder> holders = LockHolders(device, roots);
    if (holders.empty())
        holders = LockFileHolders(device, roots);
    if (holders.empty())
        holders = OpenHolders(device, roots);
    // Duplicates by pid are dropped and the first is kept, so a process named by lock files in
    // both lock directories appears once.
    std::vector<THolder> unique;
    for (THolder& h : holders) {
        if (std::none_of(unique.begin(), unique.end(), [&](const THolder& u) { return u.Pid == h.Pid; }))
            unique.push_back(std::move(h));
    }
    return unique;
}

std::string ReadPortNote(const std::string& linkPath, const TDiagnosisRoots& roots)
{
    // The note is read from beside the link, at PortNotePath.
    const std::optional<TPortNote> note = ParsePortNote(ReadSmallFile(PortNotePath(linkPath)));
    // A note left by a publisher that died, or for an earlier target, says nothing.
    if (!note || note->Target != LinkTarget(linkPath) || !ProcessLives(roots, note->Pid))
        return {};
    return note->About;
}

std::optional<TUsbAdapter> PortFacts::UsbAdapterOf(const std::string& sysRoot, const std::string& ttyName)
{
    // Both paths are resolved so the walk upward can be kept inside the sysfs root, where the
    // tty's device link points.
    const std::string top = Canonical(sysRoot);
    std::string dir = Canonical(sysRoot + "/class/tty/" + ttyName + "/device");
    if (top.empty() || dir.empty())
        return std::nullopt;
    // The walk goes up at most six parent directories from the tty's device, stopping if it leaves
    // sysRoot, and ends at the first with idVendor, the USB device. A port with no such parent
    // gives nullopt.
    for (int up = 0; up < 6 && StartsWith(dir, top + "/"); ++up) {
        struct stat st {};
        if (::stat((dir + "/idVendor").c_str(), &st) == 0) {
            TUsbAdapter usb;
            usb.Maker = CleanLine(ReadSmallFile(dir + "/manufacturer", 256));
            usb.Product = CleanLine(ReadSmallFile(dir + "/product", 256));
            usb.Serial = CleanLine(ReadSmallFile(dir + "/serial", 256));
            // Ids is "vendor:product", each part cut to 8 characters.
            usb.Ids = CleanLine(ReadSmallFile(dir + "/idVendor", 16), 8) + ":" +
                      CleanLine(ReadSmallFile(dir + "/idProduct", 16), 8);
            return usb;
        }
        // The last component is dropped, so /sys/devices/a/b becomes /sys/devices/a. Once the path
        // leaves top, the loop ends.
        dir = dir.substr(0, dir.rfind('/'));
    }
    return std::nullopt;
}

std::string PortFacts::DriverOf(const std::string& sysRoot, const std::string& ttyName)
{
    // The driver link resolves to the driver's directory, whose last component is the driver name.
    // The result is empty when the device has no driver link.
    const std::string driver = Canonical(sysRoot + "/class/tty/" + ttyName + "/device/driver");
    return driver.empty() ? std::string() : CleanLine(BaseName(driver), 40);
}
