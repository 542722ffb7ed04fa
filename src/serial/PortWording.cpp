/*
 * Turns the facts found about a port into sentences for the operator. Most messages take a TPlace.
 * When the port was named by its own device path, the sentence starts with that path; otherwise it
 * starts with an introduction such as "COM1 is /dev/ttyUSB0." and continues with "It".
 * PermissionReason picks one remedy from ownership, the group's read and write bits and the user's
 * group membership, and gives the commands to run. The About texts build the lines the Port menu
 * shows.
 */
#include "serial/PortWording.h"

#include <cerrno>
#include <system_error>

#include <sys/stat.h>

namespace {

// The system's own text for an error number, with the number.
std::string SystemText(int err)
{
    // For example, ENOENT gives "No such file or directory (error 2)".
    return std::generic_category().message(err) + " (error " + std::to_string(err) + ")";
}

// "crw-rw----", as ls shows it.
std::string ModeText(mode_t mode)
{
    // Type letter as ls shows it; sockets and FIFOs fall through to '-'.
    std::string s = S_ISCHR(mode) ? "c" : S_ISDIR(mode) ? "d" : S_ISLNK(mode) ? "l" : S_ISBLK(mode) ? "b" : "-";
    // The nine permission bits in ls order, paired with the letters below. For example, a
    // character device with mode 0660 gives "crw-rw----".
    const mode_t bits[] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP, S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
    const char letters[] = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        s += (mode & bits[i]) ? letters[i] : '-';
    return s;
}

// "minicom (PID 4242)", several joined by commas and "and".
std::string HolderList(const std::vector<THolder>& holders)
{
    std::string text;
    for (std::size_t i = 0; i < holders.size(); ++i) {
        // The separator goes before the item: three holders read "a, b and c", two read "a and b",
        // one has none.
        if (i > 0)
            text += i + 1 == holders.size() ? " and " : ", ";
        text += holders[i].Program + " (PID " + std::to_string(holders[i].Pid) + ")";
    }
    return text;
}

// A port named by its device path is that device: nothing to introduce.
bool NamedByPath(const PortWording::TPlace& place) { return place.PortName == place.Path; }

// "COM1 is /dev/ttyUSB0." or, for a port link, where it leads.
std::string Intro(const PortWording::TPlace& place)
{
    // A port link names both the link and where it leads, because that target is what failed or
    // was opened.
    if (place.PortLink)
        return place.PortName + " is the port link " + place.Path + ", which leads to " + place.LinkTarget + ".";
    return place.PortName + " is " + place.Path + ".";
}

// The start of a sentence about the device: "COM1 is /dev/ttyUSB0.\nIt", or
// only "/dev/ttyUSB0" when the port was named by that path.
std::string Lead(const PortWording::TPlace& place) { return NamedByPath(place) ? place.Path : Intro(place) + "\nIt"; }

std::string DanglingLink(const std::string& portName, const std::string& link, const std::string& target)
{
    // NothingBehind uses this for an existing link whose target is missing, and Gone uses it for
    // ENOENT on a port link.
    return portName + " is the port link " + link + ", which points to " + target +
           "; that does not exist (any more).\n"
           "The program that made the link (quadrelix-unit-sim, a socat bridge) has ended, or the adapter behind it"
           " was unplugged. Start it again, or remove the link.";
}

// A device of root's group: joining that group to reach one device would
// open far more than the port, so the device goes to the serial group.
std::string RootGroupRemedy(const TPermissionFacts& p, bool onlyOwnerMay)
{
    const std::string& sg = p.SerialGroup;
    // With onlyOwnerMay the sentence adds who may use the device; otherwise it simply ends.
    std::string text = onlyOwnerMay ? "; only " + p.Owner + " may read and write it.\n" : ".\n";
    text += "The group " + p.Group + " is not a group to join for a serial port.\n";
    text += "An administrator can hand the device to the serial group " + sg;
    // A user neither in the session's groups nor listed in the serial group needs usermod. A user
    // already listed needs only a new login.
    if (!p.InSerialGroup && !p.ListedInSerialGroup)
        text += " and add you (" + p.User + ") to that group";
    if (!p.InSerialGroup)
        text += "; then log out and log in again";
    // The commands carry the real group and device path, so they can be copied as they stand.
    text += ":\n    sudo chgrp " + sg + " " + p.Device + "\n    sudo chmod g+rw " + p.Device;
    if (!p.InSerialGroup && !p.ListedInSerialGroup)
        text += "\n    sudo usermod -aG " + sg + " " + p.User;
    return text + "\nA device made anew at each plug-in keeps that only through a udev rule (GROUP=\"" + sg +
           "\", MODE=\"0660\").";
}

const char* const kArrow = " \u2192 ";

}  // namespace

namespace PortWording {

std::string NothingBehind(const TNothingBehind& f)
{
    // An empty PortName means no port was selected at all.
    if (f.PortName.empty())
        return "No port is selected: no serial port was found when the program started.";
    if (f.LinkExists) {
        // An untrusted directory is reported before a dangling link, because the map follows no
        // link there whatever its target.
        if (!f.LinksDirTrusted) {
            return f.PortName + " is a port link in " + f.LinksDir +
                   ", and Quadrelix follows no link there: the directory must be yours and writable by nobody"
                   " else.\nTo fix it: chmod 700 " +
                   f.LinksDir;
        }
        return DanglingLink(f.PortName, f.Link, f.LinkTarget);
    }
    // LastPath tells a port that vanished apart from one that never had a device.
    if (!f.LastPath.empty()) {
        if (f.LastWasLink) {
            return f.PortName + " was the port link " + f.LastPath +
                   ", which has been removed: the program that made it has ended.";
        }
        return f.PortName + " was " + f.LastPath +
               ", which is gone: the adapter was unplugged or switched off.\nPlug it in again and try once more.";
    }
    return "There is no serial device behind " + f.PortName + " on this computer.";
}

std::string NotSerial(const TPlace& place, int err)
{
    return Lead(place) + " is not a serial device (" + SystemText(err) + ").";
}

std::string RefusedSettings(const TPlace& place, int err)
{
    return Lead(place) + " refused the serial line settings: " + SystemText(err) + ".";
}

std::string Denied(const TPlace& place, const TPermissionFacts& facts)
{
    if (NamedByPath(place)) {
        std::string reason = PermissionReason(facts);
        // Every branch of PortReason's text starts with "You may not open it". Lowercasing the
        // first letter lets it follow "path: ".
        reason.front() = 'y';  // "You may not open it" after the device's name
        return place.Path + ": " + reason;
    }
    return Intro(place) + "\n" + PermissionReason(facts);
}

std::string InUse(const TPlace& place, const std::string& device, const std::vector<THolder>& holders)
{
    // Named holders are given when known; otherwise the text tells how to find them.
    if (!holders.empty()) {
        return Lead(place) + " is in use by " + HolderList(holders) +
               ".\nClose that program, or wait until it lets go of the port, and try again.";
    }
    return Lead(place) +
           " is in use by another program.\n"
           "To see which: fuser -v " +
           device + "  (or: sudo lsof " + device +
           ")\n"
           "ModemManager probes newly plugged adapters, and brltty on Ubuntu claims some USB adapters;"
           " the README tells how to keep them away (\"When no port works\").";
}

std::string Gone(const TPlace& place, int err)
{
    // ENOENT means the file itself is missing. Any other error is worded as the device or the line
    // no longer answering.
    if (err == ENOENT) {
        if (place.PortLink)
            return DanglingLink(place.PortName, place.Path, place.LinkTarget);
        // A path given by hand may never have existed; a port that the map
        // found a moment ago did.
        if (NamedByPath(place))
            return place.Path + " does not exist: " + SystemText(err) +
                   ".\nCheck the name; an adapter may be unplugged or switched off.";
        // A COM name reaches here only after the map found its device, so the device existed a
        // moment ago.
        return Intro(place) + "\nIt does not exist any more: the adapter was unplugged or switched off.";
    }
    const std::string behind =
        NamedByPath(place) ? "Nothing answers behind " + place.Path : Intro(place) + "\nNothing answers behind it";
    return behind + " (" + SystemText(err) +
           "): the adapter was unplugged or switched off, or the other end of the line has closed.";
}

std::string OpenFailed(const TPlace& place, int err)
{
    if (NamedByPath(place))
        return "Opening " + place.Path + " failed: " + SystemText(err) + ".";
    return Intro(place) + "\nOpening it failed: " + SystemText(err) + ".";
}

std::string Bare(const std::string& portName, int err)
{
    // Only the name and the system's message, with as little work as possible, for when the full
    // wording failed.
    return portName + ": " + std::generic_category().message(err);
}

std::string NoDeviceAbout() { return "No device"; }

std::string DanglingLinkAbout(const std::string& link, const std::string& target)
{
    return "Port link: " + link + kArrow + target + " (points to nothing)";
}

std::string NetworkPortAbout(const std::string& url, const std::string& link)
{
    return "Network port: " + url + "\nPort link: " + link + kArrow + url;
}

std::string UsbAdapterText(const PortFacts::TUsbAdapter& usb)
{
    // Maker and Product are joined by a space only when both are present; with neither, "unnamed
    // adapter" stands in. The ids are always appended, for example "Maker Product, serial number S
    // (ids)".
    std::string text = usb.Maker;
    if (!usb.Product.empty())
        text += (text.empty() ? "" : " ") + usb.Product;
    if (text.empty())
        text = "unnamed adapter";
    if (!usb.Serial.empty())
        text += ", serial number " + usb.Serial;
    return text + " (" + usb.Ids + ")";
}

std::string DeviceAbout(const TDeviceAbout& f)
{
    // Note comes first when present and Device always follows. Link, USB and driver lines appear
    // only when known.
    std::vector<std::string> lines;
    if (!f.Note.empty())
        lines.push_back(f.Note);
    lines.push_back("Device: " + f.Device);
    if (!f.Link.empty())
        lines.push_back("Port link: " + f.Link + kArrow + f.LinkTarget);
    if (f.Usb)
        lines.push_back("USB adapter: " + UsbAdapterText(*f.Usb));
    if (!f.Driver.empty())
        lines.push_back("Driver: " + f.Driver);
    std::string about;
    for (const std::string& line : lines)
        about += (about.empty() ? "" : "\n") + line;
    return about;
}

}  // namespace PortWording

std::string PermissionReason(const TPermissionFacts& p)
{
    const std::string you = "you (" + p.User + ")";
    std::string text =
        "You may not open it: it belongs to user " + p.Owner + " and group " + p.Group + " (" + ModeText(p.Mode) + ")";
    // The group "may" only when it has both read and write: a read-only group counts as may not.
    const bool groupMay = (p.Mode & S_IRGRP) && (p.Mode & S_IWGRP);
    // A listed user counts as a member even before a new login has added the group to the session.
    const bool member = p.InSessionGroups || p.ListedInGroup;
    const bool ownerMay = (p.Mode & S_IRUSR) && (p.Mode & S_IWUSR);
    // Checked first: an owner whose own bits lack read or write needs only chmod u+rw, whatever
    // the group.
    if (p.IsOwner && !ownerMay) {
        return text + ".\nIt is yours, but its mode lets not even you read and write it.\nTo fix it:\n    chmod u+rw " +
               p.Device;
    }
    // A device in root's group, for a user outside that group in this session, is sent to the
    // serial group whatever the group bits allow.
    if (p.GroupIsRoot && !p.InSessionGroups)
        return text + RootGroupRemedy(p, ownerMay && !groupMay);
    if (groupMay) {
        // The group may, and the user is in it now, so the mode bits are not the cause.
        if (p.InSessionGroups) {
            return text + ", although " + you + " are in the group " + p.Group +
                   ".\nSomething else denies access (an access control list or a security policy);"
                   " ask your administrator.";
        }
        // Listed but not in this session: the membership exists, and only a new login is missing.
        if (p.ListedInGroup) {
            return text + ".\nYou (" + p.User + ") were added to the group " + p.Group +
                   ", but this session began before that.\n"
                   "Log out and log in again (or restart the computer); the port works from the next session on.";
        }
        return text + ", and " + you + " are not in the group " + p.Group +
               ".\nTo fix it, add yourself to the group, then log out and log in again:\n    sudo usermod -aG " +
               p.Group + " " + p.User;
    }

    // From here the group lacks read or write, and the text says whether the owner has them.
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
    // The command to change the mode is always given. usermod is added only for a non-member, and
    // a new login is asked for whenever the session lacks the group.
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
