#include "serial/PortDiagnosis.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "serial/NetworkAddress.h"
#include "serial/PortMap.h"

namespace {

using Clock = std::chrono::steady_clock;

// The system's own text for an error number, with the number.
std::string SystemText(int err)
{
    return std::generic_category().message(err) + " (error " + std::to_string(err) + ")";
}

// At most max bytes of a small file (sysfs, /proc); empty when unreadable.
std::string ReadSmallFile(const std::string& path, std::size_t max = 4096)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string text(max, '\0');
    in.read(text.data(), static_cast<std::streamsize>(max));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// A text from outside (a USB device's strings, a program's name) made safe
// to show: one line, printable, not overly long.
std::string Clean(std::string text, std::size_t max = 100)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    if (text.size() > max)
        text = text.substr(0, max) + "...";
    return text;
}

bool IsSymlink(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string LinkTarget(const std::string& path)
{
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0)
        return {};
    return std::string(target, static_cast<std::size_t>(n));
}

// The path with every link followed; empty when it leads nowhere.
std::string Canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return {};
    return resolved;
}

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// "crw-rw----", as ls shows it.
std::string ModeText(mode_t mode)
{
    std::string s = S_ISCHR(mode) ? "c" : S_ISDIR(mode) ? "d" : S_ISLNK(mode) ? "l" : S_ISBLK(mode) ? "b" : "-";
    const mode_t bits[] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP, S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
    const char letters[] = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        s += (mode & bits[i]) ? letters[i] : '-';
    return s;
}

std::optional<long> ParsePid(std::string_view text)
{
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
    return pid > 0 && ::stat((roots.Proc + "/" + std::to_string(pid)).c_str(), &st) == 0;
}

// argv[0] without its directories; the kernel's short name where the
// command line is hidden or empty.
std::string ProgramName(const TDiagnosisRoots& roots, long pid)
{
    const std::string dir = roots.Proc + "/" + std::to_string(pid);
    const std::string cmdline = ReadSmallFile(dir + "/cmdline");
    const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    std::string name = Clean(BaseName(argv0), 60);
    if (name.empty())
        name = Clean(ReadSmallFile(dir + "/comm", 64), 60);
    return name.empty() ? "a program" : name;
}

std::string UserName(uid_t uid)
{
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
    name = found->gr_name ? found->gr_name : std::to_string(gid);
    for (char** m = found->gr_mem; m && *m; ++m)
        members.emplace_back(*m);
    return true;
}

bool InSessionGroup(gid_t gid)
{
    if (::getegid() == gid)
        return true;
    const int n = ::getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    const int got = ::getgroups(n, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// "minicom (PID 4242)", several joined by commas and "and".
std::string HolderList(const std::vector<THolder>& holders)
{
    std::string text;
    for (std::size_t i = 0; i < holders.size(); ++i) {
        if (i > 0)
            text += i + 1 == holders.size() ? " and " : ", ";
        text += holders[i].Program + " (PID " + std::to_string(holders[i].Pid) + ")";
    }
    return text;
}

// Holders of a flock or POSIX lock on the device, from /proc/locks:
// "1: FLOCK  ADVISORY  WRITE 4242 00:19:5 0 EOF" (device numbers in hex).
std::vector<THolder> LockHolders(const std::string& device, const TDiagnosisRoots& roots)
{
    std::vector<THolder> holders;
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0)
        return holders;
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
        std::from_chars(where.data(), where.data() + c1, maj, 16);
        std::from_chars(where.data() + c1 + 1, where.data() + c2, min, 16);
        std::from_chars(where.data() + c2 + 1, where.data() + where.size(), ino, 10);
        if (maj != major(st.st_dev) || min != minor(st.st_dev) || ino != st.st_ino)
            continue;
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
    std::string name = StartsWith(device, "/dev/") ? device.substr(5) : BaseName(device);
    std::replace(name.begin(), name.end(), '/', '_');
    for (const std::string& dir : roots.LockDirs) {
        const std::string file = dir + "/LCK.." + name;
        const std::string content = ReadSmallFile(file, 64);
        if (content.empty())
            continue;
        std::optional<long> pid = ParsePid(content);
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
    const Clock::time_point deadline = Clock::now() + roots.HolderSearchBudget;
    DIR* proc = ::opendir(roots.Proc.c_str());
    if (!proc)
        return holders;
    while (const dirent* e = ::readdir(proc)) {
        if (Clock::now() > deadline)
            break;
        const std::optional<long> pid = ParsePid(e->d_name);
        if (!pid)
            continue;
        const std::string fdDir = roots.Proc + "/" + e->d_name + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds)
            continue;  // another user's process: not ours to look into
        bool holds = false;
        while (const dirent* fd = ::readdir(fds)) {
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
    std::sort(holders.begin(), holders.end(), [](const THolder& a, const THolder& b) { return a.Pid < b.Pid; });
    return holders;
}

std::string InUseReason(const std::string& device, const TDiagnosisRoots& roots)
{
    const std::vector<THolder> holders = FindHolders(device, roots);
    if (!holders.empty()) {
        return "It is in use by " + HolderList(holders) +
               ".\nClose that program, or wait until it lets go of the port, and try again.";
    }
    return "It is in use by another program.\n"
           "To see which: fuser -v " +
           device + "  (or: sudo lsof " + device +
           ")\n"
           "ModemManager probes newly plugged adapters, and brltty on Ubuntu claims some USB adapters;"
           " the README tells how to keep them away (\"When no port works\").";
}

// "COM1 is /dev/ttyUSB0." or, for a port link, where it leads.
std::string Intro(const TOpenFailure& f)
{
    if (IsSymlink(f.Path) && StartsWith(f.Path, f.LinksDir + "/"))
        return f.PortName + " is the port link " + f.Path + ", which leads to " + LinkTarget(f.Path) + ".";
    return f.PortName + " is " + f.Path + ".";
}

std::string DanglingLinkReason(const std::string& portName, const std::string& link)
{
    return portName + " is the port link " + link + ", which points to " + LinkTarget(link) +
           "; that does not exist (any more).\n"
           "The program that made the link (quadrelix-unit-sim, a socat bridge) has ended, or the adapter behind it"
           " was unplugged. Start it again, or remove the link.";
}

// The name maps to no device at all.
std::string NothingBehindReason(const TOpenFailure& f)
{
    if (f.PortName.empty())
        return "No port is selected: no serial port was found when the program started.";
    const std::string link = f.LinksDir + "/" + f.PortName;
    if (IsSymlink(link)) {
        if (!IsTrustedLinksDir(f.LinksDir)) {
            return f.PortName + " is a port link in " + f.LinksDir +
                   ", and Quadrelix follows no link there: the directory must be yours and writable by nobody"
                   " else.\nTo fix it: chmod 700 " +
                   f.LinksDir;
        }
        return DanglingLinkReason(f.PortName, link);
    }
    if (!f.LastPath.empty()) {
        if (StartsWith(f.LastPath, f.LinksDir + "/")) {
            return f.PortName + " was the port link " + f.LastPath +
                   ", which has been removed: the program that made it has ended.";
        }
        return f.PortName + " was " + f.LastPath +
               ", which is gone: the adapter was unplugged or switched off.\nPlug it in again and try once more.";
    }
    return "There is no serial device behind " + f.PortName + " on this computer.";
}

std::string GoneReason(const TOpenFailure& f)
{
    const bool link = IsSymlink(f.Path) && StartsWith(f.Path, f.LinksDir + "/");
    if (f.Error == ENOENT) {
        if (link)
            return DanglingLinkReason(f.PortName, f.Path);
        return Intro(f) + "\nIt does not exist any more: the adapter was unplugged or switched off.";
    }
    return Intro(f) + "\nNothing answers behind it (" + SystemText(f.Error) +
           "): the adapter was unplugged or switched off, or the other end of the line has closed.";
}

}  // namespace

std::string PermissionReason(const TPermissionFacts& p)
{
    const std::string you = "you (" + p.User + ")";
    std::string text =
        "You may not open it: it belongs to user " + p.Owner + " and group " + p.Group + " (" + ModeText(p.Mode) + ")";
    const bool groupMay = (p.Mode & S_IRGRP) && (p.Mode & S_IWGRP);
    const bool member = p.InSessionGroups || p.ListedInGroup;
    const bool ownerMay = (p.Mode & S_IRUSR) && (p.Mode & S_IWUSR);
    if (p.IsOwner && !ownerMay) {
        return text + ".\nIt is yours, but its mode lets not even you read and write it.\nTo fix it:\n    chmod u+rw " +
               p.Device;
    }
    if (p.GroupIsRoot && !p.InSessionGroups) {
        // Joining root's group to reach one device would open far more than the port.
        const std::string& sg = p.SerialGroup;
        text += ownerMay && !groupMay ? "; only " + p.Owner + " may read and write it.\n" : ".\n";
        text += "The group " + p.Group + " is no group to join for a serial port.\n";
        text += "An administrator can hand the device to the serial group " + sg;
        if (!p.InSerialGroup && !p.ListedInSerialGroup)
            text += " and add you (" + p.User + ") to that group";
        if (!p.InSerialGroup)
            text += "; then log out and log in again";
        text += ":\n    sudo chgrp " + sg + " " + p.Device + "\n    sudo chmod g+rw " + p.Device;
        if (!p.InSerialGroup && !p.ListedInSerialGroup)
            text += "\n    sudo usermod -aG " + sg + " " + p.User;
        return text + "\nA device made anew at each plug-in keeps that only through a udev rule (GROUP=\"" + sg +
               "\", MODE=\"0660\").";
    }
    if (groupMay) {
        if (p.InSessionGroups) {
            return text + ", although " + you + " are in the group " + p.Group +
                   ".\nSomething else denies access (an access control list or a security policy);"
                   " ask your administrator.";
        }
        if (p.ListedInGroup) {
            return text + ".\nYou (" + p.User + ") were added to the group " + p.Group +
                   ", but this session began before that.\n"
                   "Log out and log in again (or restart the computer); the port works from the next session on.";
        }
        return text + ", and " + you + " are not in the group " + p.Group +
               ".\nTo fix it, add yourself to the group, then log out and log in again:\n    sudo usermod -aG " +
               p.Group + " " + p.User;
    }

    if (ownerMay)
        text += "; only " + p.Owner + " may read and write it, the group " + p.Group + " may not.\n";
    else
        text += "; neither its owner nor the group " + p.Group + " may read and write it.\n";
    if (p.InSessionGroups)
        text += "You (" + p.User + ") are in the group " + p.Group + ".\n";
    else if (p.ListedInGroup)
        text += "You (" + p.User + ") were added to the group " + p.Group + ", but this session began before that.\n";
    else
        text += "You (" + p.User + ") are not in the group " + p.Group + ".\n";
    text += "An administrator can give the group access";
    if (!member)
        text += " and add you to it";
    if (!p.InSessionGroups)
        text += "; then log out and log in again";
    text += ":\n    sudo chmod g+rw " + p.Device;
    if (!member)
        text += "\n    sudo usermod -aG " + p.Group + " " + p.User;
    text += "\nA device made anew at each plug-in keeps that only through a udev rule (GROUP=\"" + p.Group +
            "\", MODE=\"0660\").";
    return text;
}

TPermissionFacts CurrentPermissionFacts(const std::string& device)
{
    TPermissionFacts facts;
    facts.Device = device;
    facts.User = UserName(::geteuid());
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        facts.Owner = facts.Group = "?";
        return facts;
    }
    facts.Mode = st.st_mode;
    facts.Owner = UserName(st.st_uid);
    facts.IsOwner = st.st_uid == ::geteuid();
    std::vector<std::string> members;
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
    std::vector<THolder> unique;
    for (THolder& h : holders) {
        if (std::none_of(unique.begin(), unique.end(), [&](const THolder& u) { return u.Pid == h.Pid; }))
            unique.push_back(std::move(h));
    }
    return unique;
}

std::string DiagnoseOpenFailure(const TOpenFailure& f, const TDiagnosisRoots& roots)
{
    try {
        if (f.Path.empty())
            return NothingBehindReason(f);
        if (f.Error == ENOTTY)
            return Intro(f) + "\nIt is not a serial device (" + SystemText(f.Error) + ").";
        if (f.Step != TOpenFailure::TStep::Open) {
            return Intro(f) + "\nIt refused the serial line settings: " + SystemText(f.Error) + ".";
        }
        const std::string device = Canonical(f.Path);
        switch (f.Error) {
        case EACCES:
        case EPERM: return Intro(f) + "\n" + PermissionReason(CurrentPermissionFacts(device.empty() ? f.Path : device));
        case EBUSY:
        case EWOULDBLOCK: return Intro(f) + "\n" + InUseReason(device.empty() ? f.Path : device, roots);
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case EIO: return GoneReason(f);
        default: return Intro(f) + "\nOpening it failed: " + SystemText(f.Error) + ".";
        }
    } catch (...) {
        // Out of memory while explaining: the bare facts still help.
        return f.PortName + ": " + std::generic_category().message(f.Error);
    }
}

std::string PortNotePath(const std::string& linkPath) { return linkPath + ".about"; }

bool WritePortNote(const std::string& linkPath, const std::string& about)
{
    const std::string target = LinkTarget(linkPath);
    if (target.empty())
        return false;
    std::ofstream note(PortNotePath(linkPath), std::ios::trunc);
    note << "target=" << target << "\npid=" << ::getpid() << "\nabout=" << Clean(about) << "\n";
    return static_cast<bool>(note.flush());
}

void RemovePortNote(const std::string& linkPath) { ::unlink(PortNotePath(linkPath).c_str()); }

std::string ReadPortNote(const std::string& linkPath, const TDiagnosisRoots& roots)
{
    std::istringstream note(ReadSmallFile(PortNotePath(linkPath)));
    std::string line, target, about;
    std::optional<long> pid;
    while (std::getline(note, line)) {
        if (StartsWith(line, "target="))
            target = line.substr(7);
        else if (StartsWith(line, "pid="))
            pid = ParsePid(line.substr(4));
        else if (StartsWith(line, "about="))
            about = Clean(line.substr(6));
    }
    // A note left by a publisher that died, or for an earlier target, says nothing.
    if (target.empty() || target != LinkTarget(linkPath) || !pid || !ProcessLives(roots, *pid))
        return {};
    return about;
}

namespace {

// "Future Technology Devices International, Ltd FT232R USB UART, serial
// number A50285BI (0403:6001)": the USB device above the tty in sysfs.
std::string UsbAdapter(const std::string& sysRoot, const std::string& ttyName)
{
    const std::string top = Canonical(sysRoot);
    std::string dir = Canonical(sysRoot + "/class/tty/" + ttyName + "/device");
    if (top.empty() || dir.empty())
        return {};
    for (int up = 0; up < 6 && StartsWith(dir, top + "/"); ++up) {
        struct stat st {};
        if (::stat((dir + "/idVendor").c_str(), &st) == 0) {
            const std::string maker = Clean(ReadSmallFile(dir + "/manufacturer", 256));
            const std::string product = Clean(ReadSmallFile(dir + "/product", 256));
            const std::string serial = Clean(ReadSmallFile(dir + "/serial", 256));
            const std::string ids =
                Clean(ReadSmallFile(dir + "/idVendor", 16), 8) + ":" + Clean(ReadSmallFile(dir + "/idProduct", 16), 8);
            std::string text = maker;
            if (!product.empty())
                text += (text.empty() ? "" : " ") + product;
            if (text.empty())
                text = "unnamed adapter";
            if (!serial.empty())
                text += ", serial number " + serial;
            return text + " (" + ids + ")";
        }
        dir = dir.substr(0, dir.rfind('/'));
    }
    return {};
}

std::string Driver(const std::string& sysRoot, const std::string& ttyName)
{
    const std::string driver = Canonical(sysRoot + "/class/tty/" + ttyName + "/device/driver");
    return driver.empty() ? std::string() : Clean(BaseName(driver), 40);
}

}  // namespace

TPortDescription DescribePort(const TPortMap& map, const std::string& portName, const TDiagnosisRoots& roots)
{
    TPortDescription d;
    try {
        const std::string linksDir = map.LinksDir();
        const std::optional<std::string> path = map.DevicePath(portName);
        if (!path) {
            const std::string link = linksDir + "/" + portName;
            if (IsSymlink(link)) {
                d.About = "Port link: " + link + " \u2192 " + LinkTarget(link) + " (points to nothing)";
                d.Problem = DiagnoseOpenFailure({portName, {}, linksDir, {}, ENOENT}, roots);
            } else {
                d.About = "No device";
            }
            return d;
        }

        if (IsNetworkTarget(*path)) {
            // Not contacted here: whether it answers shows only when it is opened.
            d.About = "Network port: " + *path + "\nPort link: " + linksDir + "/" + portName + " \u2192 " + *path;
            return d;
        }

        const bool link = IsSymlink(*path) && StartsWith(*path, linksDir + "/");
        const std::string device = link ? Canonical(*path) : *path;
        std::vector<std::string> lines;
        if (link) {
            if (std::string note = ReadPortNote(*path, roots); !note.empty())
                lines.push_back(std::move(note));
        }
        lines.push_back("Device: " + (device.empty() ? *path : device));
        if (link)
            lines.push_back("Port link: " + *path + " \u2192 " + LinkTarget(*path));
        // sysfs knows the device by the name of its node.
        const std::string ttyName = BaseName(device.empty() ? *path : device);
        if (std::string usb = UsbAdapter(map.Roots().Sys, ttyName); !usb.empty())
            lines.push_back("USB adapter: " + usb);
        if (std::string driver = Driver(map.Roots().Sys, ttyName); !driver.empty())
            lines.push_back("Driver: " + driver);
        for (const std::string& line : lines)
            d.About += (d.About.empty() ? "" : "\n") + line;

        // Whether we may open it shows without opening it; whether someone
        // holds it would not.
        if (::faccessat(AT_FDCWD, path->c_str(), R_OK | W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM)) {
            d.Problem = DiagnoseOpenFailure({portName, *path, linksDir, {}, EACCES}, roots);
        } else if (device.empty()) {
            d.Problem = DiagnoseOpenFailure({portName, *path, linksDir, {}, ENOENT}, roots);
        }
    } catch (...) {
        // Out of memory: say what is known.
    }
    return d;
}
