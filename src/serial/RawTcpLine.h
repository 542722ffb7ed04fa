#pragma once
// A serial line reached as a raw TCP port: bytes only, the line settings are
// the server's own. The RFC 2217 line builds on it. No Qt here.

#include <string>
#include <string_view>

#include "serial/NetworkConnection.h"
#include "serial/NetworkLine.h"
#include "serial/SerialLine.h"

class TRawTcpLine : public TSerialLine {
public:
    TRawTcpLine(int fd, TNetworkTarget target, const TNetworkBounds& bounds);

    int GetLine(SerialOs::TLineSettings& out) override;
    int ApplyLine(const SerialOs::TLineSettings& settings) override;
    int PurgeInput() override;
    int DrainOutput() override;
    int InputCount(std::uint32_t& count) override;
    int Read(char* buffer, std::size_t max, const SerialOs::TReadTimeouts& timeouts, std::size_t& got) override;
    int Write(const char* data, std::size_t n, std::uint32_t totalMs, std::size_t& written) override;
    int Close() override;
    std::string Reason() const override { return conn_.Reason(); }

protected:
    using Clock = std::chrono::steady_clock;

    // Takes in what has arrived, waiting up to waitMs for the first bytes;
    // whatever that made the line queue (answers to the server) goes out at once.
    int Receive(int waitMs);
    // Wire bytes that arrived, into the data received.
    virtual void TakeIn(std::string_view wire) { rx_.append(wire); }
    // Data to send, as it goes on the wire.
    virtual std::string Frame(std::string_view data) const { return std::string(data); }
    // 0 when settings may be applied: a line can carry them and the connection lives.
    int Admit(const SerialOs::TLineSettings& settings) const;
    Clock::time_point After(int ms) const { return Clock::now() + std::chrono::milliseconds(ms); }

    TNetworkConnection conn_;
    TNetworkBounds bounds_;
    std::string rx_;                   // data received and not yet read
    SerialOs::TLineSettings applied_;  // what the server was last told; Dtr and Rts as it had them
};
