#pragma once
// ser2net, the serial device server, run for tests and benchmarks: it serves
// one device or many (simulated units' pseudo-terminals) on 127.0.0.1, each
// as an RFC 2217 port and as a raw TCP port on free port numbers, and is
// stopped again at the end. No Qt here.

#include <string>
#include <vector>
#include <sys/types.h>

#include "TempPortRoots.h"

class TSer2net {
public:
    // Empty when ser2net can run here; otherwise why not, for a skip message.
    static std::string Unavailable();

    // Starts ser2net on device with the line settings it applies when a
    // client connects ("9600e81"); waits until both ports listen. Throws
    // std::runtime_error with ser2net's own words when it does not come up.
    explicit TSer2net(const std::string& device, const std::string& line = "9600e81");
    // One server for many devices: device i on Rfc2217Url(i) and TcpUrl(i).
    explicit TSer2net(const std::vector<std::string>& devices, const std::string& line = "9600e81");
    ~TSer2net();
    TSer2net(const TSer2net&) = delete;
    TSer2net& operator=(const TSer2net&) = delete;

    int Rfc2217Port(std::size_t i = 0) const { return rfc2217Ports_.at(i); }
    int TcpPort(std::size_t i = 0) const { return tcpPorts_.at(i); }
    std::string Rfc2217Url(std::size_t i = 0) const { return "rfc2217://127.0.0.1:" + std::to_string(Rfc2217Port(i)); }
    std::string TcpUrl(std::size_t i = 0) const { return "tcp://127.0.0.1:" + std::to_string(TcpPort(i)); }

    // Ends the server the way an operator or a crash would: SIGTERM, or
    // SIGKILL when abrupt. Its connections drop with it.
    void Stop(bool abrupt = false);
    bool Running() const { return pid_ > 0; }
    // What ser2net wrote (it runs with -d).
    std::string Log() const;

private:
    bool Start(const std::vector<std::string>& devices, const std::string& line, std::string& why);

    TTempDir dir_;
    pid_t pid_ = -1;
    std::vector<int> rfc2217Ports_;
    std::vector<int> tcpPorts_;
};
