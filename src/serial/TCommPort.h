#pragma once
// The one serial port of the application: open by port name with fixed line
// settings, driver queues and timeouts; byte, block and line reads; purge,
// flush, close. Every OS failure is raised as ECommError. No Qt here.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "serial/PortMap.h"

// Settings record: the fields the program uses of the serial line.
struct TDcb {
    enum : std::uint8_t { NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4 };
    enum : std::uint8_t { ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2 };
    enum : std::uint8_t { DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1, DTR_CONTROL_HANDSHAKE = 2 };
    enum : std::uint8_t {
        RTS_CONTROL_DISABLE = 0,
        RTS_CONTROL_ENABLE = 1,
        RTS_CONTROL_HANDSHAKE = 2,
        RTS_CONTROL_TOGGLE = 3
    };

    std::uint32_t DCBlength = sizeof(TDcb);
    std::uint32_t BaudRate = 0;
    std::uint8_t ByteSize = 0;
    std::uint8_t Parity = 0;
    std::uint8_t StopBits = 0;
    std::uint8_t fDtrControl = 0;
    std::uint8_t fRtsControl = 0;
};

// Which operation failed. No code 2; 16 and 17 (driver queue sizes and
// timeouts) cannot fail here: the kernel sizes its own queues, and reads and
// writes are timed by poll.
enum TCommErrorCode : std::uint8_t {
    ceBaudRate = 1,   // SetBaudRate: refused while open
    ceStopBits = 3,   // SetStopBits: refused while open
    ceParity = 4,     // SetParity: refused while open
    ceByteSize = 5,   // SetByteSize: refused while open
    cePortName = 6,   // SetPortName: the port is open
    ceNotOpen = 7,    // CheckOpen: the port is not open
    ceOpen = 8,       // OpenPort: the device cannot be opened
    ceWrite = 9,      // WriteChar
    ceRead = 10,      // ReadChar, ReadBlock
    ceClose = 11,     // ClosePort
    cePurge = 12,     // PurgeInput
    ceFlush = 13,     // FlushOutput
    ceGetState = 14,  // OpenPort: the device's current settings cannot be read
    ceSetState = 15,  // OpenPort, SetSettings: the device refused the settings
    ceStatus = 18,    // InputCount
};

class ECommError : public std::exception {
public:
    // reason: what the operator is told about the failure, in plain words;
    // empty when there is nothing to add to the code.
    ECommError(TCommErrorCode code, std::uint32_t systemError, std::string reason = {});
    TCommErrorCode Code() const { return code_; }
    std::uint32_t SystemError() const { return systemError_; }
    const std::string& Reason() const { return reason_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    TCommErrorCode code_;
    std::uint32_t systemError_;
    std::string reason_;
    std::string text_;
};

struct TCommTimeouts {
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;
};

class TCommPort {
public:
    // The map resolves port names to devices; null means the default roots.
    explicit TCommPort(std::shared_ptr<const TPortMap> map = nullptr);
    ~TCommPort();
    TCommPort(const TCommPort&) = delete;
    TCommPort& operator=(const TCommPort&) = delete;

    void SetPortName(const std::string& name);
    const std::string& PortName() const { return portName_; }
    bool IsOpen() const { return open_; }

    void OpenPort();
    void ClosePort();

    void SetBaudRate(std::uint32_t value);
    void SetByteSize(std::uint8_t value);
    void SetParity(std::uint8_t value);
    void SetStopBits(std::uint8_t value);
    void GetSettings(TDcb& out) const;
    void SetSettings(const TDcb& settings);
    const TCommTimeouts& Timeouts() const { return timeouts_; }

    void CheckOpen() const;
    void PurgeInput();
    void FlushOutput();
    void WriteChar(char c);
    // False when no byte arrived within the read timeouts.
    bool ReadChar(char& c);
    // Reads up to max bytes in one read under the timeout rule; buffer holds max + 1.
    std::uint32_t ReadBlock(char* buffer, std::uint32_t max);
    // Reads one line of at most max - 1 characters into buffer (which holds
    // max), LF dropped, and answers: 0 when nothing was waiting (buffer empty;
    // untouched when max is 0); the count + 1 when a CR ended the line; the
    // count when the unit stopped sending without a CR; max when the line
    // filled the buffer (its first max - 1 characters are kept).
    std::uint32_t ReadLine(char* buffer, std::uint32_t max);
    std::uint32_t InputCount();

    const TPortMap& PortMap() const { return *map_; }

private:
    std::shared_ptr<const TPortMap> map_;
    bool open_ = false;
    TCommTimeouts timeouts_;
    std::string portName_ = "COM1";
    TDcb dcb_;
    int fd_ = -1;
    // What the port name was when it last opened, to name a device that has gone since.
    std::string lastOpenedName_, lastOpenedPath_;
};

// Whether the port name maps to a device that exists. Never throws.
bool PortAvailable(const TPortMap& map, const std::string& name);
