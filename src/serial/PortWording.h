#pragma once
// The operator's words for what PortFacts found: why a port cannot be opened
// and what a port is. Every text of the diagnosis is written here, once.
// Internal to the serial library; no Qt.

#include <string>
#include <vector>

#include "serial/PortDiagnosis.h"
#include "serial/PortFacts.h"

namespace PortWording {

// A port as the operator selected it and where it leads.
struct TPlace {
    std::string PortName;    // "COM1"
    std::string Path;        // the device or port link opened
    bool PortLink = false;   // Path is a link in the port-links directory
    std::string LinkTarget;  // where that link points
};

// The name maps to no device at all.
struct TNothingBehind {
    std::string PortName;  // empty: no port is selected
    std::string LinksDir;
    std::string Link;  // LinksDir/PortName
    bool LinkExists = false;
    bool LinksDirTrusted = false;
    std::string LinkTarget;
    std::string LastPath;  // what the name was when it last opened; empty if never
    bool LastWasLink = false;
};

// The facts the Port menu shows for a device.
struct TDeviceAbout {
    std::string Note;  // the publisher's note, if one counts
    std::string Device;
    std::string Link;  // the port link, when the port is one
    std::string LinkTarget;
    std::optional<PortFacts::TUsbAdapter> Usb;
    std::string Driver;
};

std::string NothingBehind(const TNothingBehind& facts);
std::string NotSerial(const TPlace& place, int err);
std::string RefusedSettings(const TPlace& place, int err);
std::string Denied(const TPlace& place, const TPermissionFacts& facts);
std::string InUse(const TPlace& place, const std::string& device, const std::vector<THolder>& holders);
std::string Gone(const TPlace& place, int err);
std::string OpenFailed(const TPlace& place, int err);
// When explaining itself fails (out of memory): the bare facts.
std::string Bare(const std::string& portName, int err);

std::string NoDeviceAbout();
std::string DanglingLinkAbout(const std::string& link, const std::string& target);
std::string NetworkPortAbout(const std::string& url, const std::string& link);
std::string DeviceAbout(const TDeviceAbout& facts);
std::string UsbAdapterText(const PortFacts::TUsbAdapter& usb);

}  // namespace PortWording
