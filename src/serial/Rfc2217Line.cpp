#include "serial/Rfc2217Line.h"

#include <cerrno>
#include <optional>

namespace {

using SerialOs::TLineControl;
using SerialOs::TLineSettings;
using TSlot = TRfc2217Line::TSlot;

bool Handshake(const TLineSettings& s) { return s.Rts == TLineControl::Handshake; }

std::string BaudWords(std::uint32_t value) { return std::to_string(value) + " baud"; }
std::string DataBitsWords(std::uint32_t value) { return std::to_string(value) + " data bits"; }

std::string ParityWords(std::uint32_t cp)
{
    switch (cp) {
    case Telnet::CpParityNone: return "no parity";
    case Telnet::CpParityOdd: return "odd parity";
    case Telnet::CpParityEven: return "even parity";
    case Telnet::CpParityMark: return "mark parity";
    case Telnet::CpParitySpace: return "space parity";
    default: return "an unknown parity";
    }
}

std::string StopWords(std::uint32_t cp)
{
    switch (cp) {
    case Telnet::CpStopOne: return "1 stop bit";
    case Telnet::CpStopTwo: return "2 stop bits";
    case Telnet::CpStopOneAndHalf: return "1.5 stop bits";
    default: return "an unknown stop size";
    }
}

// The settings record's parity and stop codes in RFC 2217's numbering.
constexpr std::uint8_t kParity[] = {Telnet::CpParityNone, Telnet::CpParityOdd, Telnet::CpParityEven,
                                    Telnet::CpParityMark, Telnet::CpParitySpace};
constexpr std::uint8_t kStop[] = {Telnet::CpStopOne, Telnet::CpStopOneAndHalf, Telnet::CpStopTwo};

// One row per COM-PORT-OPTION request this line makes: the value it asks for,
// when it is due, and which of the server's answers acknowledge it.
struct TComPortCode {
    TSlot Slot;
    std::uint8_t Command;                // the request; the server answers with it plus 100
    std::uint32_t AnswerFrom, AnswerTo;  // the answer values that belong to this request
    bool Needed;                         // a line setting: unanswered or answered otherwise, ApplyLine fails
    std::uint32_t (*Value)(const TLineSettings& s);
    // Due with the line settings, given what the server was told last and
    // whether it has been told the line at all; null: not part of the line.
    bool (*Due)(const TLineSettings& s, const TLineSettings& told, bool known);
    std::string (*Words)(std::uint32_t value);  // the value for the operator, where it is Needed
};

// Flow control is the server's own until hardware handshake is asked for; RTS
// is driven only without it.
constexpr TComPortCode kComPortCodes[] = {
    {TSlot::SlotBaud, Telnet::CpSetBaudRate, 0, UINT32_MAX, true, [](const TLineSettings& s) { return s.BaudRate; },
     [](const TLineSettings& s, const TLineSettings& t, bool known) { return !known || s.BaudRate != t.BaudRate; },
     BaudWords},
    {TSlot::SlotDataSize, Telnet::CpSetDataSize, 0, UINT32_MAX, true,
     [](const TLineSettings& s) -> std::uint32_t { return s.ByteSize; },
     [](const TLineSettings& s, const TLineSettings& t, bool known) { return !known || s.ByteSize != t.ByteSize; },
     DataBitsWords},
    {TSlot::SlotParity, Telnet::CpSetParity, 0, UINT32_MAX, true,
     [](const TLineSettings& s) -> std::uint32_t { return kParity[s.Parity]; },
     [](const TLineSettings& s, const TLineSettings& t, bool known) { return !known || s.Parity != t.Parity; },
     ParityWords},
    {TSlot::SlotStopSize, Telnet::CpSetStopSize, 0, UINT32_MAX, true,
     [](const TLineSettings& s) -> std::uint32_t { return kStop[s.StopBits]; },
     [](const TLineSettings& s, const TLineSettings& t, bool known) { return !known || s.StopBits != t.StopBits; },
     StopWords},
    {TSlot::SlotFlow, Telnet::CpSetControl, 0, 3, false,
     [](const TLineSettings& s) -> std::uint32_t {
         return Handshake(s) ? Telnet::CpControlHardwareFlow : Telnet::CpControlNoFlow;
     },
     [](const TLineSettings& s, const TLineSettings& t, bool) { return Handshake(s) != Handshake(t); }, nullptr},
    {TSlot::SlotDtr, Telnet::CpSetControl, 7, 9, false,
     [](const TLineSettings& s) -> std::uint32_t {
         return s.Dtr == TLineControl::On ? Telnet::CpControlDtrOn : Telnet::CpControlDtrOff;
     },
     [](const TLineSettings& s, const TLineSettings& t, bool) { return s.Dtr != t.Dtr; }, nullptr},
    {TSlot::SlotRts, Telnet::CpSetControl, 10, 12, false,
     [](const TLineSettings& s) -> std::uint32_t {
         return s.Rts == TLineControl::On ? Telnet::CpControlRtsOn : Telnet::CpControlRtsOff;
     },
     [](const TLineSettings& s, const TLineSettings& t, bool) {
         return !Handshake(s) && (Handshake(t) || s.Rts != t.Rts);
     },
     nullptr},
    {TSlot::SlotPurge, Telnet::CpPurgeData, 0, UINT32_MAX, false,
     [](const TLineSettings&) -> std::uint32_t { return Telnet::CpPurgeReceive; }, nullptr, nullptr},
};

constexpr bool RowsInSlotOrder()
{
    for (std::size_t i = 0; i < std::size(kComPortCodes); ++i) {
        if (kComPortCodes[i].Slot != i)
            return false;
    }
    return std::size(kComPortCodes) == TSlot::SlotCount;
}
static_assert(RowsInSlotOrder(), "kComPortCodes has one row per slot, in slot order");

std::optional<TSlot> SlotOf(const Telnet::TComPortAnswer& answer)
{
    for (const TComPortCode& code : kComPortCodes) {
        if (code.Command == answer.Command && answer.Value >= code.AnswerFrom && answer.Value <= code.AnswerTo)
            return code.Slot;
    }
    return std::nullopt;  // modem and line state notices, flow control hints, the signature
}

// The first line of printable text in what a server sent.
std::string FirstLine(const std::string& received)
{
    std::string said;
    for (const char c : received) {
        if (c == '\r' || c == '\n') {
            if (!said.empty())
                break;
        } else if (c >= ' ' && c <= '~' && said.size() < 120) {
            said.push_back(c);
        }
    }
    return said;
}

}  // namespace

int TRfc2217Line::Negotiate()
{
    options_.AllowLocal(Telnet::OptComPort);
    options_.AllowLocal(Telnet::OptBinary);
    options_.AllowRemote(Telnet::OptBinary);
    options_.AllowLocal(Telnet::OptSuppressGoAhead);
    options_.AllowRemote(Telnet::OptSuppressGoAhead);
    conn_.Queue(options_.RequestLocal(Telnet::OptComPort));
    conn_.Queue(options_.RequestLocal(Telnet::OptBinary));
    conn_.Queue(options_.RequestRemote(Telnet::OptBinary));
    const auto deadline = After(bounds_.AnswerMs);
    if (int err = conn_.Flush(deadline))
        return err;

    using S = Telnet::TOptions::TSide;
    auto settled = [](S s) { return s == S::Yes || s == S::No; };
    const std::string where = conn_.Target().Text();
    for (;;) {
        const S comPort = options_.Local(Telnet::OptComPort);
        if (comPort == S::No)
            return conn_.Failed(EPROTONOSUPPORT,
                                "refused serial port control (the Telnet COM-PORT-OPTION of RFC 2217): "
                                "link a raw TCP port as tcp://" +
                                    where + ".");
        const bool binarySettled =
            settled(options_.Local(Telnet::OptBinary)) && settled(options_.Remote(Telnet::OptBinary));
        // Binary mode is welcome but not needed: without it CR travels as CR NUL.
        if (comPort == S::Yes && binarySettled)
            return 0;
        const int waitMs = SerialOs::MsUntil(deadline);
        if (waitMs == 0) {
            if (comPort == S::Yes)
                return 0;
            return conn_.Failed(ETIMEDOUT, "did not answer the RFC 2217 negotiation within " +
                                               DurationText(bounds_.AnswerMs) + " (for a raw TCP port write tcp://" +
                                               where + ").");
        }
        if (int err = Receive(waitMs)) {
            // A server that turns us away (its device in use, say) usually
            // says why in a line of text before it hangs up.
            const std::string said = FirstLine(rx_);
            return conn_.Fail(err, "The connection to " + where + " was closed by the server" +
                                       (said.empty() ? std::string(".") : ": \"" + said + "\"."));
        }
    }
}

void TRfc2217Line::TakeIn(std::string_view wire)
{
    const std::size_t dataStart = rx_.size();
    std::vector<Telnet::TEvent> events;
    decoder_.Decode(wire, rx_, events);
    std::size_t erased = 0;
    for (const Telnet::TEvent& event : events)
        HandleEvent(event, dataStart, erased);
}

std::string TRfc2217Line::Frame(std::string_view data) const
{
    return Telnet::EncodeData(data, options_.Local(Telnet::OptBinary) == Telnet::TOptions::TSide::Yes);
}

void TRfc2217Line::HandleEvent(const Telnet::TEvent& event, std::size_t dataStart, std::size_t& erased)
{
    using K = Telnet::TEvent::TKind;
    switch (event.Kind) {
    case K::Will:
    case K::Wont:
    case K::Do:
    case K::Dont: {
        static constexpr std::uint8_t kVerbs[] = {Telnet::WILL, Telnet::WONT, Telnet::DO, Telnet::DONT};
        conn_.Queue(options_.Receive(kVerbs[static_cast<int>(event.Kind) - static_cast<int>(K::Will)], event.Code));
        decoder_.SetBinaryReceive(options_.Remote(Telnet::OptBinary) == Telnet::TOptions::TSide::Yes);
        return;
    }
    case K::Subnegotiation: break;
    case K::Command: return;  // NOP, GA, a data mark: nothing for a serial line
    }
    if (event.Code != Telnet::OptComPort)
        return;
    if (const auto answer = Telnet::DecodeComPortAnswer(event.Payload))
        TakeAnswer(*answer, dataStart + event.DataOffset, erased);
}

void TRfc2217Line::TakeAnswer(const Telnet::TComPortAnswer& answer, std::size_t at, std::size_t& erased)
{
    const std::optional<TSlot> slot = SlotOf(answer);
    if (!slot)
        return;
    ++answers_[*slot].Count;
    answers_[*slot].Value = answer.Value;
    if (*slot == SlotPurge && purgeWaiting_) {
        // Whatever came before the server purged is old.
        const std::size_t cut = at - erased;
        rx_.erase(0, cut);
        erased += cut;
        purgeWaiting_ = false;
    }
}

std::vector<TRfc2217Line::TAsk> TRfc2217Line::Requests(const TLineSettings& s) const
{
    std::vector<TAsk> asks;
    for (const TComPortCode& code : kComPortCodes) {
        if (code.Due && code.Due(s, applied_, lineKnown_))
            asks.push_back({code.Slot, code.Value(s), answers_[code.Slot].Count});
    }
    return asks;
}

int TRfc2217Line::ApplyLine(const TLineSettings& s)
{
    if (int err = Admit(s))
        return err;
    if (int err = Receive(0))
        return err;
    const std::vector<TAsk> asks = Requests(s);
    if (asks.empty())
        return 0;
    for (const TAsk& ask : asks)
        conn_.Queue(Telnet::EncodeComPort(kComPortCodes[ask.Slot].Command, ask.Value));
    if (int err = AwaitAnswers(asks))
        return err;
    if (int err = CheckAnswers(asks))
        return err;
    applied_ = s;
    lineKnown_ = true;
    return 0;
}

int TRfc2217Line::AwaitAnswers(const std::vector<TAsk>& asks)
{
    const auto neededBy = After(bounds_.AnswerMs);
    const auto optionalBy = After(controlSilent_ ? 0 : bounds_.ModemAnswerMs);
    if (int err = conn_.Flush(neededBy))
        return err;
    for (;;) {
        bool neededDone = true, optionalDone = true;
        for (const TAsk& ask : asks)
            (kComPortCodes[ask.Slot].Needed ? neededDone : optionalDone) &= Answered(ask);
        const auto now = Clock::now();
        if (neededDone && (optionalDone || now >= optionalBy)) {
            // A server in front of a pseudo-terminal cannot set modem lines
            // and stays silent about them: no reason to wait for it again.
            if (!optionalDone)
                controlSilent_ = true;
            return 0;
        }
        if (!neededDone && now >= neededBy) {
            lineKnown_ = false;
            return conn_.Failed(ETIMEDOUT,
                                "did not acknowledge the line settings within " + DurationText(bounds_.AnswerMs) + ".");
        }
        if (int err = Receive(SerialOs::MsUntil(neededDone ? optionalBy : neededBy)))
            return err;
    }
}

int TRfc2217Line::CheckAnswers(const std::vector<TAsk>& asks)
{
    for (const TAsk& ask : asks) {
        const TComPortCode& code = kComPortCodes[ask.Slot];
        const std::uint32_t got = answers_[ask.Slot].Value;
        if (!code.Needed || got == ask.Value)
            continue;
        lineKnown_ = false;
        return conn_.Failed(EINVAL, "refused the line settings: asked for " + code.Words(ask.Value) + ", it set " +
                                        code.Words(got) + ".");
    }
    return 0;
}

int TRfc2217Line::PurgeInput()
{
    if (int err = TRawTcpLine::PurgeInput())
        return err;
    // The server also holds bytes from the line that are still on their way;
    // its answer marks where the new ones begin.
    const TComPortCode& purge = kComPortCodes[SlotPurge];
    const std::uint32_t before = answers_[SlotPurge].Count;
    conn_.Queue(Telnet::EncodeComPort(purge.Command, purge.Value(applied_)));
    purgeWaiting_ = !purgeSilent_;
    const auto deadline = After(purgeSilent_ ? 0 : bounds_.PurgeAnswerMs);
    if (int err = conn_.Flush(After(bounds_.AnswerMs)))
        return err;
    while (purgeWaiting_ && answers_[SlotPurge].Count == before) {
        const int waitMs = SerialOs::MsUntil(deadline);
        if (waitMs == 0) {
            // A late answer must not cut a reply that came after it.
            purgeWaiting_ = false;
            purgeSilent_ = true;
            rx_.clear();
            break;
        }
        if (int err = Receive(waitMs))
            return err;
    }
    return 0;
}
