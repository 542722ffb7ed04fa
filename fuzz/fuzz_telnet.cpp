// The Telnet / RFC 2217 codec on what a serial server sends: decoded whole or
// split at any point, the same data and events come out; every subnegotiation
// stays within its bound; the options never answer a repeated request twice;
// and data framed for the wire decodes back to itself. No windows needed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "serial/Telnet.h"

namespace {

using namespace Telnet;

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

// Where an event stands in the stream, whatever read it came in.
struct TPlaced {
    TEvent Event;
    std::size_t At;
};

std::vector<TPlaced> DecodeInPieces(std::string_view wire, std::size_t split, bool binary, std::string& data)
{
    TDecoder decoder;
    decoder.SetBinaryReceive(binary);
    std::vector<TPlaced> placed;
    for (std::string_view piece : {wire.substr(0, split), wire.substr(split)}) {
        const std::size_t before = data.size();
        std::vector<TEvent> events;
        decoder.Decode(piece, data, events);
        for (TEvent& e : events) {
            const std::size_t at = before + e.DataOffset;
            e.DataOffset = 0;
            placed.push_back({std::move(e), at});
        }
    }
    return placed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size < 2)
        return 0;
    const bool binary = bytes[0] & 1;
    const std::string_view wire(reinterpret_cast<const char*>(bytes + 2), size - 2);
    const std::size_t split = wire.empty() ? 0 : bytes[1] % (wire.size() + 1);

    std::string whole, pieces;
    const std::vector<TPlaced> once = DecodeInPieces(wire, wire.size(), binary, whole);
    const std::vector<TPlaced> twice = DecodeInPieces(wire, split, binary, pieces);
    Require(whole == pieces);
    Require(once.size() == twice.size());
    for (std::size_t i = 0; i < once.size(); ++i) {
        Require(once[i].Event == twice[i].Event && once[i].At == twice[i].At);
        Require(once[i].Event.Payload.size() <= TDecoder::kMaxPayload);
        Require(once[i].At <= whole.size());
        if (once[i].Event.Kind == TEvent::TKind::Subnegotiation && once[i].Event.Code == OptComPort)
            DecodeComPortAnswer(once[i].Event.Payload);
    }
    Require(whole.size() <= wire.size());

    // Negotiation on whatever the server offered: a request repeated at once
    // is never agreed to twice (a refusal may be repeated), so two peers can
    // never loop.
    TOptions options;
    options.AllowLocal(OptComPort);
    options.AllowLocal(OptBinary);
    options.AllowRemote(OptBinary);
    for (const TPlaced& p : once) {
        const TEvent& e = p.Event;
        std::uint8_t verb = 0;
        switch (e.Kind) {
        case TEvent::TKind::Will: verb = WILL; break;
        case TEvent::TKind::Wont: verb = WONT; break;
        case TEvent::TKind::Do: verb = DO; break;
        case TEvent::TKind::Dont: verb = DONT; break;
        default: continue;
        }
        options.Receive(verb, e.Code);
        const std::string again = options.Receive(verb, e.Code);
        const auto answer = again.size() == 3 ? static_cast<std::uint8_t>(again[1]) : 0;
        Require(again.empty() || answer == DONT || answer == WONT);
    }

    // Our own framing of the same bytes reads back as exactly those bytes.
    TDecoder back;
    back.SetBinaryReceive(binary);
    std::string data;
    std::vector<TEvent> events;
    back.Decode(EncodeData(wire, binary), data, events);
    Require(data == wire && events.empty());
    return 0;
}
