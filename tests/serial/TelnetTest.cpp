// The Telnet and RFC 2217 codec on its own: data and events out of received
// bytes however the reads split them, framing of outgoing data and commands,
// and the option negotiation's answers.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "serial/Telnet.h"

namespace {

using namespace Telnet;
using K = TEvent::TKind;

// Builds a byte string from ints, so protocol constants such as IAC can stand beside characters;
// each int is narrowed to char.
std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// Each decode case feeds Reads in order to one decoder set to the Binary receive mode, then
// compares everything it yields.
struct TDecodeCase {
    const char* Name;
    std::vector<std::string> Reads;
    bool Binary;
    std::string Data;
    std::vector<TEvent> Events;  // DataOffset counted within the read that completed the event
};

TEvent Ev(K kind, int code, std::string payload = {}, std::size_t offset = 0)
{
    return {kind, static_cast<std::uint8_t>(code), std::move(payload), offset};
}

// DataOffset counts the data bytes before the event within its read. In the command case, NOP
// comes after "12" (2) and WILL after "3" (3). The split subnegotiation completes before 'y' in
// its second read (0). Without binary mode, CR NUL turns into a lone CR, while CR LF stays as it
// is.
const TDecodeCase kDecodeCases[] = {
    {"plain data", {"12.5\r\n"}, true, "12.5\r\n", {}},
    {"doubled 0xFF is one data byte", {B({'A', IAC, IAC, 'B'})}, true, B({'A', 0xFF, 'B'}), {}},
    {"doubled 0xFF split between reads", {B({'A', IAC}), B({IAC, 'B'})}, true, B({'A', 0xFF, 'B'}), {}},
    {"subnegotiation split across two reads",
     {B({'x', IAC, SB, OptComPort, 101, 0}), B({0, 0x25, 0x80, IAC, SE, 'y'})},
     true,
     "xy",
     {Ev(K::Subnegotiation, OptComPort, B({101, 0, 0, 0x25, 0x80}), 0)}},
    {"0xFF inside a subnegotiation is doubled",
     {B({IAC, SB, OptComPort, 101, 0, 0, IAC, IAC, IAC, SE})},
     true,
     "",
     {Ev(K::Subnegotiation, OptComPort, B({101, 0, 0, 0xFF}))}},
    {"split between IAC and SE of a subnegotiation",
     {B({IAC, SB, OptComPort, 107, 0x30, IAC}), B({SE, 'z'})},
     true,
     "z",
     {Ev(K::Subnegotiation, OptComPort, B({107, 0x30}), 0)}},
    {"a command in the middle of a reply",
     {B({'1', '2', IAC, NOP, '3', IAC, WILL, OptEcho, '\r'})},
     true,
     "123\r",
     {Ev(K::Command, NOP, {}, 2), Ev(K::Will, OptEcho, {}, 3)}},
    {"option verb split over three reads",
     {B({'a', IAC}), B({DO}), B({OptComPort, 'b'})},
     true,
     "ab",
     {Ev(K::Do, OptComPort, {}, 0)}},
    {"modem state notice in the middle of a list reply",
     {B({'1', '\r', '\n', IAC, SB, OptComPort, 107, 0x10, IAC, SE, '2', '\r', '\n'})},
     true,
     "1\r\n2\r\n",
     {Ev(K::Subnegotiation, OptComPort, B({107, 0x10}), 3)}},
    {"every verb",
     {B({IAC, WILL, 0, IAC, WONT, 1, IAC, DO, 3, IAC, DONT, 24})},
     true,
     "",
     {Ev(K::Will, 0), Ev(K::Wont, 1), Ev(K::Do, 3), Ev(K::Dont, 24)}},
    {"an end without a start is dropped", {B({'a', IAC, SE, 'b'})}, true, "ab", {}},
    {"a subnegotiation broken off by another command is dropped",
     {B({IAC, SB, OptComPort, 101, IAC, WILL, OptBinary, 'c'})},
     true,
     "c",
     {Ev(K::Will, OptBinary)}},
    {"CR NUL is a lone CR without binary mode", {B({'a', '\r', 0, 'b', '\r', '\n'})}, false, "a\rb\r\n", {}},
    {"CR NUL split between reads without binary mode", {B({'a', '\r'}), B({0, 'b'})}, false, "a\rb", {}},
    {"NUL stays data in binary mode", {B({'\r', 0})}, true, B({'\r', 0}), {}},
};

class TelnetDecode : public ::testing::TestWithParam<TDecodeCase> {};

// The first pass uses the reads as given. The second feeds the same bytes one at a time and
// compares kind, code and payload but not DataOffset, because offsets count within the read that
// completed the event.
TEST_P(TelnetDecode, YieldsTheDataAndEvents)
{
    const TDecodeCase& c = GetParam();
    TDecoder decoder;
    decoder.SetBinaryReceive(c.Binary);
    std::string data;
    std::vector<TEvent> events;
    for (const std::string& read : c.Reads) {
        std::string chunk;
        decoder.Decode(read, chunk, events);
        data += chunk;
    }
    EXPECT_EQ(data, c.Data);
    EXPECT_EQ(events, c.Events);

    // Whatever the reads are cut into, one byte at a time included, the
    // same data and the same events come out.
    std::string all;
    for (const std::string& read : c.Reads)
        all += read;
    TDecoder bytewise;
    bytewise.SetBinaryReceive(c.Binary);
    std::string data2;
    std::vector<TEvent> events2;
    // Passing data2 and events2 to every call relies on Decode adding to them rather than
    // replacing them.
    for (char ch : all)
        bytewise.Decode(std::string_view(&ch, 1), data2, events2);
    EXPECT_EQ(data2, c.Data);
    ASSERT_EQ(events2.size(), c.Events.size());
    for (std::size_t i = 0; i < events2.size(); ++i) {
        EXPECT_EQ(events2[i].Kind, c.Events[i].Kind);
        EXPECT_EQ(events2[i].Code, c.Events[i].Code);
        EXPECT_EQ(events2[i].Payload, c.Events[i].Payload);
    }
}

// gtest allows only letters, digits and underscores in test names, so every other character of the
// case name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Cases, TelnetDecode, ::testing::ValuesIn(kDecodeCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.Name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// A subnegotiation 50 bytes longer than kMaxPayload is dropped whole: its x's never become data,
// the "ok" after its IAC SE does, and the next subnegotiation decodes fully.
TEST(TelnetDecode, AnOverlongSubnegotiationIsDroppedAndDecodingGoesOn)
{
    TDecoder decoder;
    std::string data;
    std::vector<TEvent> events;
    std::string wire = B({IAC, SB, OptComPort});
    wire += std::string(TDecoder::kMaxPayload + 50, 'x');
    wire += B({IAC, SE, 'o', 'k', IAC, SB, OptComPort, 112, 1, IAC, SE});
    decoder.Decode(wire, data, events);
    EXPECT_EQ(data, "ok");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Payload, B({112, 1}));
}

// EncodeData doubles each 0xFF, and without binary mode it puts a NUL after CR. A COM port command
// is framed as IAC SB 44, the command, the value, IAC SE; a baud rate takes four bytes, most
// significant first, with any 0xFF inside doubled.
TEST(TelnetEncode, FramesDataAndCommands)
{
    struct TCase {
        const char* Name;
        std::string Got, Want;
    };
    const TCase cases[] = {
        {"0xFF doubled", EncodeData(B({'a', 0xFF, 'b', 0xFF, 0xFF}), true),
         B({'a', 0xFF, 0xFF, 'b', 0xFF, 0xFF, 0xFF, 0xFF})},
        {"CR as is in binary mode", EncodeData("x\r\n", true), "x\r\n"},
        {"CR NUL without binary mode", EncodeData("x\r", false), B({'x', '\r', 0})},
        {"verb", EncodeVerb(WILL, OptComPort), B({IAC, WILL, 44})},
        {"baud rate in network order", EncodeComPort(CpSetBaudRate, 9600),
         B({IAC, SB, 44, 1, 0, 0, 0x25, 0x80, IAC, SE})},
        {"0xFF in a baud rate doubled", EncodeComPort(CpSetBaudRate, 0x1FF),
         B({IAC, SB, 44, 1, 0, 0, 1, IAC, IAC, IAC, SE})},
        {"parity even", EncodeComPort(CpSetParity, CpParityEven), B({IAC, SB, 44, 3, 3, IAC, SE})},
        {"purge", EncodeComPort(CpPurgeData, CpPurgeReceive), B({IAC, SB, 44, 12, 1, IAC, SE})},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.Got, c.Want) << c.Name;

    // What is encoded decodes to itself.
    const std::string data = B({0, 1, 0xFF, '\r', 0xFE, 0xFF, 0xFF, 'z'});
    TDecoder decoder;
    decoder.SetBinaryReceive(true);
    std::string back;
    std::vector<TEvent> events;
    decoder.Decode(EncodeData(data, true), back, events);
    EXPECT_EQ(back, data);
    EXPECT_TRUE(events.empty());
}

TEST(TelnetEncode, ReadsTheServersComPortAnswers)
{
    // An answer carries its command's code plus 100, so 101 is read as CpSetBaudRate and 103 as
    // CpSetParity.
    const auto baud = DecodeComPortAnswer(B({101, 0, 0, 0x25, 0x80}));
    ASSERT_TRUE(baud);
    EXPECT_EQ(baud->Command, CpSetBaudRate);
    EXPECT_EQ(baud->Value, 9600u);
    const auto parity = DecodeComPortAnswer(B({103, 3}));
    ASSERT_TRUE(parity);
    EXPECT_EQ(parity->Command, CpSetParity);
    EXPECT_EQ(parity->Value, 3u);
    EXPECT_FALSE(DecodeComPortAnswer(B({101, 0, 0x25, 0x80})));  // a baud rate has four bytes
    EXPECT_FALSE(DecodeComPortAnswer(B({3, 3})));                // a client's command, not an answer
    EXPECT_FALSE(DecodeComPortAnswer(""));
}

// Only ComPort and Binary are allowed on our side and only Binary on the server's. Receive returns
// the bytes owed in reply, and an empty string when none are owed.
TEST(TelnetOptions, AgreesToWhatIsAllowedRefusesTheRestAndNeverLoops)
{
    TOptions options;
    options.AllowLocal(OptComPort);
    options.AllowLocal(OptBinary);
    options.AllowRemote(OptBinary);
    using S = TOptions::TSide;

    struct TStep {
        const char* Name;
        int Verb, Option;
        std::string Answer;
    };
    const TStep steps[] = {
        {"server offers an unknown option", WILL, 24, B({IAC, DONT, 24})},
        {"server asks us for an unknown option", DO, 31, B({IAC, WONT, 31})},
        {"server offers echo: refused", WILL, OptEcho, B({IAC, DONT, OptEcho})},
        {"refused again, answered again (its state stays off)", WILL, OptEcho, B({IAC, DONT, OptEcho})},
        {"server offers binary: agreed", WILL, OptBinary, B({IAC, DO, OptBinary})},
        {"offered again: no answer, no loop", WILL, OptBinary, ""},
        {"server withdraws binary: acknowledged", WONT, OptBinary, B({IAC, DONT, OptBinary})},
        {"withdrawn again: silence", WONT, OptBinary, ""},
        {"server asks us for an option we do not do: silence when already off", DONT, 31, ""},
    };
    for (const TStep& s : steps) {
        EXPECT_EQ(options.Receive(static_cast<std::uint8_t>(s.Verb), static_cast<std::uint8_t>(s.Option)), s.Answer)
            << s.Name;
    }

    // Our own request: answered by the server's DO without another word.
    EXPECT_EQ(options.RequestLocal(OptComPort), B({IAC, WILL, OptComPort}));
    // The request leaves the option at WantYes until the server's DO moves it to Yes without a
    // reply.
    EXPECT_EQ(options.Local(OptComPort), S::WantYes);
    EXPECT_EQ(options.RequestLocal(OptComPort), "");  // asked once is enough
    EXPECT_EQ(options.Receive(DO, OptComPort), "");
    EXPECT_EQ(options.Local(OptComPort), S::Yes);

    // A request the server refuses ends off, without an answer to the refusal.
    EXPECT_EQ(options.RequestRemote(OptSuppressGoAhead), B({IAC, DO, OptSuppressGoAhead}));
    EXPECT_EQ(options.Receive(WONT, OptSuppressGoAhead), "");
    EXPECT_EQ(options.Remote(OptSuppressGoAhead), S::No);
}

}  // namespace
