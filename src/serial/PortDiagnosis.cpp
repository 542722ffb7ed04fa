/*
 * Turns a failed open, or a port name taken from the map, into wording for the operator. It
 * gathers facts about the path, link, device and holders through PortFacts, then picks one
 * PortWording builder by the failing step and errno. DiagnoseOpenFailure classifies a failure that
 * has already happened. DescribePort describes a port without opening it, and calls
 * DiagnoseOpenFailure with a built failure where a problem already shows. Both catch every
 * exception so that some text still comes back.
 */
#include "serial/PortDiagnosis.h"

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "serial/NetworkAddress.h"
#include "serial/PortFacts.h"
#include "serial/PortMap.h"
#include "serial/PortWording.h"

using namespace PortFacts;

namespace {

bool IsPortLink(const std::string& path, const std::string& linksDir)
{
    // The trailing slash keeps a sibling directory from matching: with linksDir /x/links, the path
    // /x/links2/COM1 is no port link.
    return IsSymlink(path) && StartsWith(path, linksDir + "/");
}

PortWording::TPlace PlaceOf(const TOpenFailure& f)
{
    // LinkTarget stays empty unless the path is a port link, and it is the raw readlink text, not
    // a resolved path.
    PortWording::TPlace place{f.PortName, f.Path, IsPortLink(f.Path, f.LinksDir), {}};
    if (place.PortLink)
        place.LinkTarget = LinkTarget(f.Path);
    return place;
}

PortWording::TNothingBehind NothingBehindFacts(const TOpenFailure& f)
{
    PortWording::TNothingBehind facts;
    facts.PortName = f.PortName;
    // With no port selected, only the empty name is passed on and every link field stays at its
    // default.
    if (f.PortName.empty())
        return facts;
    facts.LinksDir = f.LinksDir;
    facts.Link = f.LinksDir + "/" + f.PortName;
    facts.LinkExists = IsSymlink(facts.Link);
    if (facts.LinkExists) {
        facts.LinksDirTrusted = IsTrustedLinksDir(f.LinksDir);
        facts.LinkTarget = LinkTarget(facts.Link);
    }
    facts.LastPath = f.LastPath;
    // True only when the last successful open went through a path under the links directory.
    facts.LastWasLink = !f.LastPath.empty() && StartsWith(f.LastPath, f.LinksDir + "/");
    return facts;
}

// What the Port menu shows for a device or a port link to one.
PortWording::TDeviceAbout DeviceFacts(const TPortMap& map, const std::string& path, const std::string& device,
                                      bool link, const TDiagnosisRoots& roots)
{
    PortWording::TDeviceAbout facts;
    if (link) {
        facts.Note = ReadPortNote(path, roots);
        facts.Link = path;
        facts.LinkTarget = LinkTarget(path);
    }
    // A path that is not a link, or a link that no longer resolves, is described by its own path.
    facts.Device = device.empty() ? path : device;
    // sysfs knows the device by the name of its node.
    const std::string ttyName = BaseName(facts.Device);
    facts.Usb = UsbAdapterOf(map.Roots().Sys, ttyName);
    facts.Driver = DriverOf(map.Roots().Sys, ttyName);
    return facts;
}

}  // namespace

std::string DiagnoseOpenFailure(const TOpenFailure& f, const TDiagnosisRoots& roots)
{
    try {
        // An empty Path means the name mapped to nothing, so no errno or step matters here.
        if (f.Path.empty())
            return PortWording::NothingBehind(NothingBehindFacts(f));
        const PortWording::TPlace place = PlaceOf(f);
        // ENOTTY is tested before the step, so any step that reports it gets the not-serial
        // wording.
        if (f.Error == ENOTTY)
            return PortWording::NotSerial(place, f.Error);
        // Every failure after the open itself, whether reading or applying settings, gets one
        // wording that carries the errno.
        if (f.Step != TOpenFailure::TStep::Open)
            return PortWording::RefusedSettings(place, f.Error);
        const std::string canonical = Canonical(f.Path);
        // Permissions and holders are checked on the resolved device, so a link and its target
        // count as one file. A path that does not resolve is used as given.
        const std::string device = canonical.empty() ? f.Path : canonical;
        switch (f.Error) {
        case EACCES:
        case EPERM: return PortWording::Denied(place, CurrentPermissionFacts(device));
        case EBUSY:
        case EWOULDBLOCK: return PortWording::InUse(place, device, FindHolders(device, roots));
        case ENOENT:
        case ENODEV:
        case ENXIO:
        // These four errno values all get the wording for a device that is absent or has gone
        // away.
        case EIO: return PortWording::Gone(place, f.Error);
        default: return PortWording::OpenFailed(place, f.Error);
        }
    } catch (...) {
        // Out of memory while explaining: the bare facts still help.
        return PortWording::Bare(f.PortName, f.Error);
    }
}

TPortDescription DescribePort(const TPortMap& map, const std::string& portName, const TDiagnosisRoots& roots)
{
    TPortDescription d;
    try {
        const std::string linksDir = map.LinksDir();
        const std::optional<std::string> path = map.DevicePath(portName);
        // The name maps to nothing. A symlink still left under that name is dangling, so its
        // problem is built with an empty Path, which sends DiagnoseOpenFailure to the
        // nothing-behind wording.
        if (!path) {
            const std::string link = linksDir + "/" + portName;
            if (IsSymlink(link)) {
                d.About = PortWording::DanglingLinkAbout(link, LinkTarget(link));
                d.Problem = DiagnoseOpenFailure({portName, {}, linksDir, {}, ENOENT}, roots);
            } else {
                d.About = PortWording::NoDeviceAbout();
            }
            return d;
        }
        if (IsNetworkTarget(*path)) {
            // Not contacted here: whether it answers shows only when it is opened.
            d.About = PortWording::NetworkPortAbout(*path, linksDir + "/" + portName);
            return d;
        }
        const bool link = IsPortLink(*path, linksDir);
        // Canonical is empty for a link whose target is gone, and that empty device triggers the
        // ENOENT problem below.
        const std::string device = link ? Canonical(*path) : *path;
        d.About = PortWording::DeviceAbout(DeviceFacts(map, *path, device, link, roots));

        // Whether we may open it shows without opening it; whether someone
        // holds it would not.
        if (::faccessat(AT_FDCWD, path->c_str(), R_OK | W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM)) {
            // AT_EACCESS tests the effective ids, as open does. Other errno values, such as
            // ENOENT, fall through to the next check.
            d.Problem = DiagnoseOpenFailure({portName, *path, linksDir, {}, EACCES}, roots);
        } else if (device.empty()) {
            d.Problem = DiagnoseOpenFailure({portName, *path, linksDir, {}, ENOENT}, roots);
        }
    } catch (...) {
        // Out of memory: say what is known.
    }
    // Problem stays empty when neither check finds one. After an exception, whatever was filled so
    // far is returned.
    return d;
}
