#pragma once
// ser2net, the serial device server, run for tests and benchmarks: it serves
// one device (the simulated unit's pseudo-terminal) on 127.0.0.1 as an
// RFC 2217 port and as a raw TCP port, each on a free port number, and is
// stopped again at the end. No Qt here.

#include <string>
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
    ~TSer2net();
    TSer2net(const TSer2net&) = delete;
    TSer2net& operator=(const TSer2net&) = delete;

    int Rfc2217Port() const { return rfc2217Port_; }
    int TcpPort() const { return tcpPort_; }
    std::string Rfc2217Url() const { return "rfc2217://127.0.0.1:" + std::to_string(rfc2217Port_); }
    std::string TcpUrl() const { return "tcp://127.0.0.1:" + std::to_string(tcpPort_); }

    // Ends the server the way an operator or a crash would: SIGTERM, or
    // SIGKILL when abrupt. Its connections drop with it.
    void Stop(bool abrupt = false);
    bool Running() const { return pid_ > 0; }
    // What ser2net wrote (it runs with -d).
    std::string Log() const;

private:
    bool Start(const std::string& device, const std::string& line, std::string& why);

    TTempDir dir_;
    pid_t pid_ = -1;
    int rfc2217Port_ = 0;
    int tcpPort_ = 0;
};
