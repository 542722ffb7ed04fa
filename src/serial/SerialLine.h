#pragma once
// One open serial line, whichever way it is reached: a local tty, or a serial
// device server on the network. TCommPort works on this interface only.
//
// Every call answers 0 on success or an errno value, as SerialOs does, and
// keeps SerialOs's contract for timeouts and partial transfers. No Qt here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "serial/SerialOs.h"

class TSerialLine {
public:
    virtual ~TSerialLine() = default;

    virtual int GetLine(SerialOs::TLineSettings& out) = 0;
    virtual int ApplyLine(const SerialOs::TLineSettings& settings) = 0;
    virtual int PurgeInput() = 0;
    virtual int DrainOutput() = 0;
    virtual int InputCount(std::uint32_t& count) = 0;
    virtual int Read(char* buffer, std::size_t max, const SerialOs::TReadTimeouts& timeouts, std::size_t& got) = 0;
    virtual int Write(const char* data, std::size_t n, std::uint32_t totalMs, std::size_t& written) = 0;
    // Gives the line back; no other call may follow, whatever the answer.
    virtual int Close() = 0;

    // Why the last failing call failed, in words the operator can act on;
    // empty when the error number says it all.
    virtual std::string Reason() const { return {}; }
};

// Opens what a port name maps to: a device path, or a network port
// "rfc2217://HOST:PORT" or "tcp://HOST:PORT". On failure the answer is the
// errno value and reason says why in plain words (empty when it cannot add
// anything to the error number).
int OpenSerialLine(const std::string& target, std::unique_ptr<TSerialLine>& line, std::string& reason);
