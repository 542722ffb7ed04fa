#pragma once
// Telnet framing (RFC 854, 855, 856) and the serial port control of RFC 2217,
// without sockets: bytes in, data bytes and events out, so the codec can be
// tested and fuzzed on its own. No Qt here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Telnet {

// Command bytes (RFC 854).
enum : std::uint8_t {
    SE = 240,
    NOP = 241,
    DM = 242,
    BRK = 243,
    IP = 244,
    AO = 245,
    AYT = 246,
    EC = 247,
    EL = 248,
    GA = 249,
    SB = 250,
    WILL = 251,
    WONT = 252,
    DO = 253,
    DONT = 254,
    IAC = 255,
};

// Options this client knows.
enum : std::uint8_t {
    OptBinary = 0,           // RFC 856
    OptEcho = 1,             // RFC 857
    OptSuppressGoAhead = 3,  // RFC 858
    OptComPort = 44,         // RFC 2217
};

// RFC 2217 client commands; the server answers with the same number plus 100.
enum : std::uint8_t {
    CpSignature = 0,
    CpSetBaudRate = 1,
    CpSetDataSize = 2,
    CpSetParity = 3,
    CpSetStopSize = 4,
    CpSetControl = 5,
    CpNotifyLineState = 6,
    CpNotifyModemState = 7,
    CpFlowControlSuspend = 8,
    CpFlowControlResume = 9,
    CpSetLineStateMask = 10,
    CpSetModemStateMask = 11,
    CpPurgeData = 12,
    CpServerOffset = 100,
};

// RFC 2217 values.
enum : std::uint8_t {
    CpParityNone = 1,
    CpParityOdd = 2,
    CpParityEven = 3,
    CpParityMark = 4,
    CpParitySpace = 5,
    CpStopOne = 1,
    CpStopTwo = 2,
    CpStopOneAndHalf = 3,
    CpControlNoFlow = 1,
    CpControlHardwareFlow = 3,
    CpControlDtrOn = 8,
    CpControlDtrOff = 9,
    CpControlRtsOn = 11,
    CpControlRtsOff = 12,
    CpPurgeReceive = 1,  // the server's buffer of bytes received from the line
};

struct TEvent {
    enum class TKind : std::uint8_t { Command, Will, Wont, Do, Dont, Subnegotiation };
    TKind Kind = TKind::Command;
    std::uint8_t Code = 0;  // the command byte, or the option
    std::string Payload;    // subnegotiation bytes after the option, IAC undoubled
    // How many data bytes of this Decode call came before the event, so that
    // a caller can tell what arrived before an acknowledgement.
    std::size_t DataOffset = 0;

    bool operator==(const TEvent&) const = default;
};

// Splits received bytes into data and events. Keeps its state between calls,
// so a command or subnegotiation split across reads is still taken whole.
class TDecoder {
public:
    // A subnegotiation longer than this is dropped: no server needs more, and
    // a broken one must not make us collect without end.
    static constexpr std::size_t kMaxPayload = 256;

    // Appends the data bytes to data and the events to events.
    void Decode(std::string_view received, std::string& data, std::vector<TEvent>& events);

    // Without the binary option (RFC 856) the sender writes a lone CR as CR NUL.
    void SetBinaryReceive(bool on) { binary_ = on; }

private:
    enum class TState : std::uint8_t { Data, Iac, Verb, SbOption, Sb, SbIac };

    // Where one Decode call puts what it finds; event offsets count from DataStart.
    struct TOutput {
        std::string& Data;
        std::vector<TEvent>& Events;
        std::size_t DataStart;
        void Emit(TEvent::TKind kind, std::uint8_t code, std::string payload = {}) const;
    };

    void DecodeByte(char c, const TOutput& out);
    void PutData(char c, std::string& data);
    // The byte after IAC, outside a subnegotiation.
    void AfterIac(std::uint8_t b, const TOutput& out);
    // The byte after IAC inside a subnegotiation.
    void AfterSbIac(char c, const TOutput& out);
    void AppendPayload(char c);

    TState state_ = TState::Data;
    std::uint8_t verb_ = 0;
    std::uint8_t sbOption_ = 0;
    std::string payload_;
    bool overflow_ = false;
    bool binary_ = false;
    bool afterCr_ = false;
};

// Data for the wire: IAC doubled; without the binary option a CR becomes CR NUL.
std::string EncodeData(std::string_view data, bool binary);
// IAC verb option.
std::string EncodeVerb(std::uint8_t verb, std::uint8_t option);
// IAC SB option payload IAC SE, IAC in the payload doubled.
std::string EncodeSubnegotiation(std::uint8_t option, std::string_view payload);
// A COM-PORT-OPTION subnegotiation: command and value; the baud rate as four
// bytes in network order, every other value as one byte.
std::string EncodeComPort(std::uint8_t command, std::uint32_t value);

// Decodes the value of a server's COM-PORT-OPTION answer: command (minus 100)
// and value. Nullopt for anything else or a payload of the wrong length.
struct TComPortAnswer {
    std::uint8_t Command = 0;
    std::uint32_t Value = 0;
};
std::optional<TComPortAnswer> DecodeComPortAnswer(std::string_view payload);

// Option negotiation after the Q method of RFC 1143: each side of each option
// is off, on, or asked for, so answers never loop. Which options may be on is
// decided once; everything else is refused.
class TOptions {
public:
    enum class TSide : std::uint8_t { No, Yes, WantYes, WantNo };

    // Options we agree to use ourselves (the server's DO) and to let the
    // server use (its WILL).
    void AllowLocal(std::uint8_t option) { allowLocal_[option] = true; }
    void AllowRemote(std::uint8_t option) { allowRemote_[option] = true; }

    // Ask to use an option ourselves (WILL) or ask the server to (DO); the
    // bytes to send, empty when nothing needs saying.
    std::string RequestLocal(std::uint8_t option);
    std::string RequestRemote(std::uint8_t option);

    // Handles a received WILL, WONT, DO or DONT; the answer to send (maybe empty).
    std::string Receive(std::uint8_t verb, std::uint8_t option);

    TSide Local(std::uint8_t option) const { return local_[option]; }
    TSide Remote(std::uint8_t option) const { return remote_[option]; }

private:
    std::array<TSide, 256> local_{};
    std::array<TSide, 256> remote_{};
    std::array<bool, 256> allowLocal_{};
    std::array<bool, 256> allowRemote_{};
};

}  // namespace Telnet
