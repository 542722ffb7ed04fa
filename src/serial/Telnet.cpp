/*
 * Speaks telnet in both directions. TDecoder is a byte-at-a-time state machine that splits
 * received bytes into data and events (commands, option verbs, subnegotiations); its state lives
 * in the object, so a command split across two Decode calls is finished by the second. The Encode
 * functions build outgoing bytes, doubling IAC wherever it stands for data and framing COM-PORT
 * requests as subnegotiations. TOptions tracks each option's local and remote side and, through
 * Answer, returns the reply bytes a received verb calls for, empty when none is due.
 */
#include "serial/Telnet.h"

namespace Telnet {

void TDecoder::TOutput::Emit(TEvent::TKind kind, std::uint8_t code, std::string payload) const
{
    // The offset counts only data appended in this Decode call, so an event at 3 came after the
    // third data byte of this call, even when data already held text.
    Events.push_back({kind, code, std::move(payload), Data.size() - DataStart});
}

void TDecoder::Decode(std::string_view received, std::string& data, std::vector<TEvent>& events)
{
    // DataStart records the size of data before decoding, since data is appended to, not replaced.
    const TOutput out{data, events, data.size()};
    for (const char c : received)
        DecodeByte(c, out);
}

void TDecoder::DecodeByte(char c, const TOutput& out)
{
    const auto b = static_cast<std::uint8_t>(c);
    switch (state_) {
    case TState::Data:
        if (b == IAC)
            state_ = TState::Iac;
        else
            PutData(c, out.Data);
        break;
    case TState::Iac: AfterIac(b, out); break;
    case TState::Verb: {
        // kKinds is indexed by verb_ - WILL, relying on WILL, WONT, DO and DONT being consecutive
        // codes, as telnet numbers them (251 to 254).
        static constexpr TEvent::TKind kKinds[] = {TEvent::TKind::Will, TEvent::TKind::Wont, TEvent::TKind::Do,
                                                   TEvent::TKind::Dont};
        out.Emit(kKinds[verb_ - WILL], b);
        state_ = TState::Data;
        break;
    }
    // The byte after IAC SB is the option; the payload and its overflow flag restart for each
    // subnegotiation.
    case TState::SbOption:
        sbOption_ = b;
        payload_.clear();
        overflow_ = false;
        state_ = TState::Sb;
        break;
    case TState::Sb:
        // An IAC inside a subnegotiation is held back until the next byte shows whether it is a
        // doubled IAC, the end or a new command.
        if (b == IAC)
            state_ = TState::SbIac;
        else
            AppendPayload(c);
        break;
    case TState::SbIac: AfterSbIac(c, out); break;
    }
}

void TDecoder::PutData(char c, std::string& data)
{
    // A NUL right after a CR is the padding of a lone CR, not data.
    if (!binary_ && afterCr_ && c == '\0') {
        afterCr_ = false;
        return;
    }
    afterCr_ = c == '\r';
    data.push_back(c);
}

void TDecoder::AfterIac(std::uint8_t b, const TOutput& out)
{
    switch (b) {
    case IAC:
        // IAC IAC is one data byte of value 255; passing through PutData also clears afterCr_.
        PutData(static_cast<char>(IAC), out.Data);
        state_ = TState::Data;
        break;
    case WILL:
    case WONT:
    case DO:
    case DONT:
        verb_ = b;
        state_ = TState::Verb;
        break;
    case SB: state_ = TState::SbOption; break;
    case SE:  // an end without a start: nothing to end
        state_ = TState::Data;
        break;
    default:
        out.Emit(TEvent::TKind::Command, b);
        state_ = TState::Data;
        break;
    }
}

void TDecoder::AfterSbIac(char c, const TOutput& out)
{
    const auto b = static_cast<std::uint8_t>(c);
    if (b == IAC) {
        AppendPayload(c);
        state_ = TState::Sb;
    } else if (b == SE) {
        // A payload that outgrew kMaxPayload is dropped whole at SE rather than delivered cut
        // short.
        if (!overflow_)
            out.Emit(TEvent::TKind::Subnegotiation, sbOption_, payload_);
        payload_.clear();
        state_ = TState::Data;
    } else {
        // RFC 855 allows only IAC IAC and IAC SE inside; a sender
        // that breaks off starts a new command: drop the unfinished part.
        payload_.clear();
        // Treated as if it followed a plain IAC, so an IAC WILL inside a broken subnegotiation
        // still yields its Will event.
        AfterIac(b, out);
    }
}

void TDecoder::AppendPayload(char c)
{
    // Bytes beyond kMaxPayload are not stored; overflow_ marks the subnegotiation to be dropped at
    // SE.
    if (payload_.size() < kMaxPayload)
        payload_.push_back(c);
    else
        overflow_ = true;
}

std::string EncodeData(std::string_view data, bool binary)
{
    std::string out;
    out.reserve(data.size() + 2);
    // In text mode "a\r" becomes a, CR, NUL, and a 255 byte is sent twice; binary mode only
    // doubles IAC.
    for (const char c : data) {
        out.push_back(c);
        if (static_cast<std::uint8_t>(c) == IAC)
            out.push_back(c);
        else if (c == '\r' && !binary)
            out.push_back('\0');
    }
    return out;
}

std::string EncodeVerb(std::uint8_t verb, std::uint8_t option)
{
    return {static_cast<char>(IAC), static_cast<char>(verb), static_cast<char>(option)};
}

std::string EncodeSubnegotiation(std::uint8_t option, std::string_view payload)
{
    // The payload escapes IAC by doubling but, unlike data, gets no NUL after a CR.
    std::string out{static_cast<char>(IAC), static_cast<char>(SB), static_cast<char>(option)};
    for (const char c : payload) {
        out.push_back(c);
        if (static_cast<std::uint8_t>(c) == IAC)
            out.push_back(c);
    }
    out.push_back(static_cast<char>(IAC));
    out.push_back(static_cast<char>(SE));
    return out;
}

std::string EncodeComPort(std::uint8_t command, std::uint32_t value)
{
    std::string payload{static_cast<char>(command)};
    if (command == CpSetBaudRate) {
        // The speed goes as four bytes, high first: 115200 (0x0001C200) is sent as 00 01 C2 00;
        // every other command carries only the low byte of value.
        for (int shift = 24; shift >= 0; shift -= 8)
            payload.push_back(static_cast<char>((value >> shift) & 0xFF));
    } else {
        payload.push_back(static_cast<char>(value & 0xFF));
    }
    return EncodeSubnegotiation(OptComPort, payload);
}

std::optional<TComPortAnswer> DecodeComPortAnswer(std::string_view payload)
{
    if (payload.empty())
        return std::nullopt;
    const auto command = static_cast<std::uint8_t>(payload[0]);
    // A server answer carries the request's command plus CpServerOffset, so a lower code is a
    // client request and is rejected.
    if (command < CpServerOffset)
        return std::nullopt;
    TComPortAnswer answer;
    answer.Command = static_cast<std::uint8_t>(command - CpServerOffset);
    const std::string_view value = payload.substr(1);
    if (answer.Command == CpSignature)
        return answer;  // free text; the value is of no use
    const std::size_t width = answer.Command == CpSetBaudRate ? 4 : 1;
    // A value of the wrong width is rejected rather than partly read; the bytes are then read high
    // first, mirroring EncodeComPort.
    if (value.size() != width)
        return std::nullopt;
    for (const char c : value)
        answer.Value = (answer.Value << 8) | static_cast<std::uint8_t>(c);
    return answer;
}

namespace {

// One side of one option after the other side said it is on or off; yesVerb
// and noVerb are our agreeing and refusing answers.
std::string Answer(TOptions::TSide& side, bool on, bool allowed, std::uint8_t yesVerb, std::uint8_t noVerb,
                   std::uint8_t option)
{
    using S = TOptions::TSide;
    // Only a change of state is answered; a repeat of a state already held answers nothing, so two
    // sides never acknowledge each other without end.
    if (on) {
        switch (side) {
        case S::No:
            if (allowed) {
                side = S::Yes;
                return EncodeVerb(yesVerb, option);
            }
            return EncodeVerb(noVerb, option);
        case S::Yes: return {};
        case S::WantNo: side = S::No; return {};  // our "no" answered by "yes": an error, keep no
        case S::WantYes: side = S::Yes; return {};
        }
    } else {
        switch (side) {
        case S::No: return {};
        // Turning off is never refused: an enabled side goes to No and confirms with the refusing
        // verb.
        case S::Yes: side = S::No; return EncodeVerb(noVerb, option);
        case S::WantNo:
        case S::WantYes: side = S::No; return {};
        }
    }
    return {};
}

}  // namespace

std::string TOptions::RequestLocal(std::uint8_t option)
{
    // Only a side at No is asked, so a pending or agreed request sends nothing and is never
    // repeated.
    if (local_[option] != TSide::No)
        return {};
    local_[option] = TSide::WantYes;
    return EncodeVerb(WILL, option);
}

std::string TOptions::RequestRemote(std::uint8_t option)
{
    if (remote_[option] != TSide::No)
        return {};
    remote_[option] = TSide::WantYes;
    return EncodeVerb(DO, option);
}

std::string TOptions::Receive(std::uint8_t verb, std::uint8_t option)
{
    // WILL and WONT concern the other side's option, DO and DONT our own; any other verb answers
    // nothing.
    switch (verb) {
    case WILL: return Answer(remote_[option], true, allowRemote_[option], DO, DONT, option);
    case WONT: return Answer(remote_[option], false, allowRemote_[option], DO, DONT, option);
    case DO: return Answer(local_[option], true, allowLocal_[option], WILL, WONT, option);
    case DONT: return Answer(local_[option], false, allowLocal_[option], WILL, WONT, option);
    default: return {};
    }
}

}  // namespace Telnet
