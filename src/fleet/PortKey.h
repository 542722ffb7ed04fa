#pragma once
// What a port is underneath its name, so that two sessions never share it:
// COM3 and the device it maps to are one port, and so are an rfc2217:// and
// a tcp:// address of one server.

#include <string>

#include "serial/PortMap.h"

// "dev:/dev/pts/7" for a device (links followed), "net:host:port" for a
// serial server (the host in lower case), "name:COM17" for a COM name that
// maps to nothing (it fails alone, as it would by itself).
std::string PortKey(const std::string& port, const TPortMap& map);
