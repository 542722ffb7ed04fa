// TCommPort on network ports, against a small RFC 2217 server in the test:
// what the open negotiates, the framing of data both ways, the purge, the
// read timeout rule, a connection that drops, and every way an open fails
// with its reason. Port links that name network ports.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include "serial/NetworkLine.h"
#include "serial/TCommPort.h"
#include "support/FakeComPortServer.h"
#include "support/LinkFixture.h"

using namespace linktest;
using namespace Telnet;

namespace {

// Upper slack on timing checks: catches a wrong rule or a hang, not jitter.
constexpr long kSlackMs = 400;

// Builds a byte string from ints; each value goes through char, so 0xFF and the Telnet codes fit
// one byte each.
std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

class NetworkPort : public ::testing::Test {
protected:
    // Links COM5 to the given URL and builds the map afterwards so it sees the link; the port
    // comes back named but not open.
    std::unique_ptr<TCommPort> PortOn(const std::string& url)
    {
        roots.Link("COM5", url);
        auto port = std::make_unique<TCommPort>(roots.Map());
        port->SetPortName("COM5");
        return port;
    }

    TTempRoots roots;
};

TEST(NetworkTarget, ParsesRfc2217AndTcpUrlsOnly)
{
    struct TCase {
        const char* Text;
        bool Valid;
        TNetworkTarget::TProtocol Protocol;
        const char* Host;
        int Port;
    };
    using P = TNetworkTarget::TProtocol;
    // The scheme is matched without regard to case and a trailing slash is allowed; an IPv6 host
    // must be in brackets, which Host does not keep. A port from 1 to 65535 is required, and
    // paths, blanks, other schemes and device paths are refused.
    const TCase cases[] = {
        {"rfc2217://10.0.0.5:4001", true, P::Rfc2217, "10.0.0.5", 4001},
        {"tcp://10.0.0.5:4001", true, P::RawTcp, "10.0.0.5", 4001},
        {"RFC2217://Plant-Box.example:65535/", true, P::Rfc2217, "Plant-Box.example", 65535},
        {"rfc2217://[::1]:2000", true, P::Rfc2217, "::1", 2000},
        {"tcp://[fe80::1:2]:1", true, P::RawTcp, "fe80::1:2", 1},
        {"rfc2217://10.0.0.5", false, P::Rfc2217, "", 0},
        {"rfc2217://10.0.0.5:0", false, P::Rfc2217, "", 0},
        {"rfc2217://10.0.0.5:65536", false, P::Rfc2217, "", 0},
        {"rfc2217://10.0.0.5:40x1", false, P::Rfc2217, "", 0},
        {"rfc2217://:4001", false, P::Rfc2217, "", 0},
        {"rfc2217://::1:2000", false, P::Rfc2217, "", 0},  // IPv6 only in brackets
        {"rfc2217://[::1]2000", false, P::Rfc2217, "", 0},
        {"rfc2217://[nonsense]:2000", false, P::Rfc2217, "", 0},
        {"rfc2217://host/path:2000", false, P::Rfc2217, "", 0},
        {"rfc2217://ho st:2000", false, P::Rfc2217, "", 0},
        {"telnet://10.0.0.5:23", false, P::Rfc2217, "", 0},
        {"/dev/ttyUSB0", false, P::Rfc2217, "", 0},
    };
    for (const TCase& c : cases) {
        TNetworkTarget t;
        ASSERT_EQ(ParseNetworkTarget(c.Text, t), c.Valid) << c.Text;
        // For refused texts the target's fields are not checked.
        if (!c.Valid)
            continue;
        EXPECT_EQ(t.Protocol, c.Protocol) << c.Text;
        EXPECT_EQ(t.Host, c.Host) << c.Text;
        EXPECT_EQ(t.Port, c.Port) << c.Text;
    }
    TNetworkTarget v6;
    ASSERT_TRUE(ParseNetworkTarget("rfc2217://[::1]:2000", v6));
    // Text puts the brackets back around an IPv6 host.
    EXPECT_EQ(v6.Text(), "[::1]:2000");
}

TEST(NetworkTarget, PortLinksNameNetworkPortsUnderTheSameTrustRules)
{
    TTempRoots roots;
    roots.Link("COM2", "rfc2217://10.0.0.5:4001");
    roots.Link("COM3", "tcp://[::1]:4002");
    // COM4's link is kept but names no valid URL.
    roots.Link("COM4", "rfc2217://no port here");
    const auto map = roots.Map();
    EXPECT_EQ(map->DevicePath("COM2"), "rfc2217://10.0.0.5:4001");
    EXPECT_EQ(map->DevicePath("COM3"), "tcp://[::1]:4002");
    // Offered without contacting anyone; a malformed one is not offered.
    EXPECT_TRUE(PortAvailable(*map, "COM2"));
    EXPECT_TRUE(PortAvailable(*map, "COM3"));
    EXPECT_FALSE(PortAvailable(*map, "COM4"));
    // COM5 was never linked.
    EXPECT_FALSE(PortAvailable(*map, "COM5"));

    // A links directory that others may write to is not followed, URLs included.
    ASSERT_EQ(::chmod(roots.roots.Links.c_str(), 0777), 0);
    EXPECT_EQ(roots.Map()->DevicePath("COM2"), std::nullopt);
    EXPECT_FALSE(PortAvailable(*roots.Map(), "COM2"));
}

TEST_F(NetworkPort, OpenNegotiatesTheOptionAndTheLineAndTheModemLinesFollowTheRecord)
{
    TFakeComPortServer server;
    auto port = PortOn(server.Url());
    port->OpenPort();
    ASSERT_TRUE(port->IsOpen());

    // Only the presence of each negotiation verb is checked, not their order.
    const std::vector<std::string> verbs = server.Verbs();
    EXPECT_NE(std::find(verbs.begin(), verbs.end(), EncodeVerb(WILL, OptComPort)), verbs.end());
    EXPECT_NE(std::find(verbs.begin(), verbs.end(), EncodeVerb(WILL, OptBinary)), verbs.end());
    EXPECT_NE(std::find(verbs.begin(), verbs.end(), EncodeVerb(DO, OptBinary)), verbs.end());
    // 9600 baud, 8 data bits, even parity, one stop bit; modem lines untouched.
    const std::vector<std::string> line = {B({1, 0, 0, 0x25, 0x80}), B({2, 8}), B({3, 3}), B({4, 1})};
    // The line settings go out as exactly these four commands in this order, with none for the
    // modem lines.
    EXPECT_EQ(server.ComPortCommands(), line);

    // The modem-line sequence of a port selection: both on, then RTS off.
    server.Clear();
    TDcb dcb;
    port->GetSettings(dcb);
    dcb.fDtrControl = TDcb::DTR_CONTROL_ENABLE;
    dcb.fRtsControl = TDcb::RTS_CONTROL_ENABLE;
    port->SetSettings(dcb);
    dcb.fRtsControl = TDcb::RTS_CONTROL_DISABLE;
    port->SetSettings(dcb);
    // The first call sends two commands because both lines change; the second sends one for RTS
    // alone.
    EXPECT_EQ(server.ComPortCommands(), (std::vector<std::string>{B({5, 8}), B({5, 11}), B({5, 12})}));

    // A setting changed while open goes out alone.
    server.Clear();
    port->SetBaudRate(19200);
    // Only the baud command goes out, none of the other settings.
    EXPECT_EQ(server.ComPortCommands(), (std::vector<std::string>{B({1, 0, 0, 0x4B, 0x00})}));
    port->ClosePort();
    EXPECT_FALSE(port->IsOpen());
}

TEST_F(NetworkPort, AServerThatLeavesModemLinesUnansweredIsToleratedAndWaitedForOnlyOnce)
{
    TFakeComPortServer::TBehaviour silentLines;
    // The server takes the modem-line commands but never answers them.
    silentLines.AnswerModemLines = false;
    TFakeComPortServer server(silentLines);
    auto port = PortOn(server.Url());
    port->OpenPort();
    TDcb dcb;
    port->GetSettings(dcb);
    dcb.fDtrControl = TDcb::DTR_CONTROL_ENABLE;
    dcb.fRtsControl = TDcb::RTS_CONTROL_ENABLE;
    auto start = Clock::now();
    port->SetSettings(dcb);
    const long first = MsSince(start);
    // The first unanswered command costs about 100 ms of waiting.
    EXPECT_GE(first, 90);  // it did wait for an answer ...
    EXPECT_LT(first, 100 + kSlackMs);
    dcb.fRtsControl = TDcb::RTS_CONTROL_DISABLE;
    start = Clock::now();
    port->SetSettings(dcb);
    // After one unanswered command the port no longer waits for such answers.
    EXPECT_LT(MsSince(start), 50);  // ... but not again
    // Seven commands in all: the four line settings and the three modem-line commands, so nothing
    // was skipped.
    EXPECT_TRUE(server.WaitUntil([&] { return server.ComPortCommands().size() == 7; }, 1000));
    EXPECT_TRUE(port->IsOpen());
}

TEST_F(NetworkPort, DataIsFramedBothWaysAndCommandsInRepliesAreTakenOut)
{
    TFakeComPortServer server;
    auto port = PortOn(server.Url());
    port->OpenPort();
    server.Clear();

    port->WriteChar('\xFF');
    port->WriteChar('\r');
    port->FlushOutput();
    ASSERT_TRUE(server.WaitUntil([&] { return server.Data().size() >= 2; }, 1000));
    EXPECT_EQ(server.Data(), "\xFF\r");
    // Data is what the server decoded and Raw is what came over the wire: the 0xFF is doubled and
    // the CR is sent alone.
    EXPECT_EQ(server.Raw(), B({IAC, IAC, '\r'}));  // binary mode: no NUL after CR

    // A reply with a doubled 0xFF and a modem state notice in its middle.
    server.SendRaw(B({'1', IAC, IAC, '2', IAC, SB, OptComPort, 107, 0x30, IAC, SE, '3', IAC, NOP, '\r', '\n'}));
    char buffer[1201];
    // ReadBlock returns a count and does not end the buffer with a NUL, so the string is built
    // from the count.
    const std::uint32_t n = port->ReadBlock(buffer, 1200);
    EXPECT_EQ(std::string(buffer, n), "1\xFF"
                                      "23\r\n");
}

TEST_F(NetworkPort, PurgeDropsWhatTheServerSentBeforeItsAnswerAndKeepsWhatCameAfter)
{
    TFakeComPortServer::TBehaviour b;
    // The server sends "stale" just before its purge answer and "new\r" just after it.
    b.BeforePurgeAnswer = "stale";
    b.AfterPurgeAnswer = "new\r";
    TFakeComPortServer server(b);
    auto port = PortOn(server.Url());
    port->OpenPort();
    // "older" arrives before the purge as well and must be dropped with "stale".
    server.SendRaw("older");
    port->PurgeInput();
    char buffer[101];
    // The count 4 includes the CR that ends "new", while the buffer holds only "new".
    EXPECT_EQ(port->ReadLine(buffer, 100), 4u);
    EXPECT_STREQ(buffer, "new");
    const std::vector<std::string> commands = server.ComPortCommands();
    // The purge was also sent to the server as a COM-port command.
    EXPECT_NE(std::find(commands.begin(), commands.end(), B({12, 1})), commands.end());
}

TEST_F(NetworkPort, ReadsKeepTheTimeoutRuleOfALocalPort)
{
    TFakeComPortServer server;
    auto port = PortOn(server.Url());
    port->OpenPort();

    // Nothing comes: a single byte waits 201 ms and reports nothing.
    char c = 0;
    auto start = Clock::now();
    EXPECT_FALSE(port->ReadChar(c));
    long ms = MsSince(start);
    EXPECT_GE(ms, 195);
    EXPECT_LT(ms, 201 + kSlackMs);

    // A pause of more than 50 ms after the first bytes ends a block read.
    std::thread sender([&] {
        server.SendRaw("abc");
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        server.SendRaw("def");
    });
    char buffer[1201];
    start = Clock::now();
    const std::uint32_t n = port->ReadBlock(buffer, 1200);
    ms = MsSince(start);
    sender.join();
    EXPECT_EQ(std::string(buffer, n), "abc");
    // The read returns within 50 ms of "abc" plus slack, long before "def" comes.
    EXPECT_LT(ms, 50 + kSlackMs);
    // "def" waits unread in the input, and InputCount counts it.
    EXPECT_EQ(port->InputCount(), 3u);
}

TEST_F(NetworkPort, AConnectionThatDropsFailsEveryOperationAtOnce)
{
    TFakeComPortServer server;
    auto port = PortOn(server.Url());
    port->OpenPort();
    // The server closes the connection; waiting until it sees the close ensures the port faces a
    // dead connection.
    server.Drop();
    ASSERT_TRUE(server.WaitUntil([&] { return !server.Connected(); }, 1000));

    struct TCase {
        const char* Name;
        std::function<void()> Call;
        int Code;
    };
    char c = 0;
    char buffer[1201];
    // Each operation must fail with its own error code, each within 100 ms.
    const TCase cases[] = {
        {"ReadChar", [&] { port->ReadChar(c); }, ceRead},
        {"ReadBlock", [&] { port->ReadBlock(buffer, 1200); }, ceRead},
        {"InputCount", [&] { port->InputCount(); }, ceStatus},
        {"WriteChar", [&] { port->WriteChar('x'); }, ceWrite},
        {"PurgeInput", [&] { port->PurgeInput(); }, cePurge},
        {"FlushOutput", [&] { port->FlushOutput(); }, ceFlush},
    };
    for (const TCase& k : cases) {
        const auto start = Clock::now();
        // CommErrorCode runs the call and returns the code of the ECommError it throws, or 0 when
        // it throws none.
        EXPECT_EQ(CommErrorCode(k.Call), k.Code) << k.Name;
        EXPECT_LT(MsSince(start), 100) << k.Name;
    }
    // The port is still ours to close, and closes quietly.
    EXPECT_TRUE(port->IsOpen());
    EXPECT_EQ(CommErrorCode([&] { port->ClosePort(); }), 0);
    EXPECT_FALSE(port->IsOpen());
}

TEST_F(NetworkPort, RawTcpCarriesBytesUnchangedAndNoNegotiation)
{
    TFakeComPortServer::TBehaviour raw;
    // A plain TCP server that sends back every data byte it gets.
    raw.Telnet = false;
    raw.EchoData = true;
    TFakeComPortServer server(raw);
    auto port = PortOn(server.Url());
    port->OpenPort();
    TDcb dcb;
    port->GetSettings(dcb);
    dcb.fDtrControl = TDcb::DTR_CONTROL_ENABLE;
    // On raw TCP the DTR change and the purge send nothing to the server.
    port->SetSettings(dcb);
    port->PurgeInput();
    port->WriteChar('\xFF');
    char c = 0;
    ASSERT_TRUE(port->ReadChar(c));
    EXPECT_EQ(c, '\xFF');
    // The wire holds the single 0xFF, undoubled, and nothing else.
    EXPECT_EQ(server.Raw(), "\xFF");
}

// Every way the open of a network port fails: the open error (or the refused
// settings), the port closed, a reason that names the server, and no long wait.
TEST_F(NetworkPort, FailedOpensSayWhyAndNameTheServer)
{
    struct TCase {
        const char* Name;
        TFakeComPortServer::TBehaviour Behaviour;
        int Code;
        const char* Reason;
        long MaxMs;
    };
    TFakeComPortServer::TBehaviour silent, refusing, oddParity, busy;
    busy.RejectWith = "Port's device already in use\r\n";
    silent.Silent = true;
    refusing.RefuseComPort = true;
    // The server answers an even-parity request with no parity, which the port treats as a
    // refusal.
    oddParity.ParityAnswer = CpParityNone;
    const TCase cases[] = {
        {"never answers the negotiation", silent, ceOpen, "did not answer the RFC 2217 negotiation within 1 s", 1000},
        {"refuses the option", refusing, ceOpen, "refused serial port control", 0},
        {"turns the client away", busy, ceOpen, "was closed by the server: \"Port's device already in use\".", 0},
        {"refuses the parity", oddParity, ceSetState,
         "refused the line settings: asked for even parity, it set no parity", 0},
    };
    for (const TCase& c : cases) {
        // Each case gets its own roots and server, so no link or connection carries over.
        TTempRoots own;
        TFakeComPortServer server(c.Behaviour);
        own.Link("COM5", server.Url());
        TCommPort port(own.Map());
        port.SetPortName("COM5");
        const auto start = Clock::now();
        try {
            port.OpenPort();
            ADD_FAILURE() << c.Name << ": opened";
        } catch (const ECommError& e) {
            EXPECT_EQ(e.Code(), c.Code) << c.Name;
            EXPECT_NE(e.Reason().find(c.Reason), std::string::npos) << c.Name << ": " << e.Reason();
            // Every reason names the server by address and port.
            EXPECT_NE(e.Reason().find("127.0.0.1:" + std::to_string(server.Port())), std::string::npos)
                << c.Name << ": " << e.Reason();
        }
        const long ms = MsSince(start);
        // MaxMs is also the lower bound: the silent case must really wait about 1 s, while the
        // others, at 0, must fail at once.
        EXPECT_GE(ms, c.MaxMs - 10) << c.Name;
        EXPECT_LT(ms, c.MaxMs + kSlackMs) << c.Name;
        // A failed open leaves the port closed.
        EXPECT_FALSE(port.IsOpen()) << c.Name;
    }
}

TEST_F(NetworkPort, NothingListeningIsRefusedAtOnceWithTheReason)
{
    // A port number that was free a moment ago.
    int port = 0;
    {
        TFakeComPortServer gone;
        port = gone.Port();
    }
    auto comPort = PortOn("rfc2217://127.0.0.1:" + std::to_string(port));
    const auto start = Clock::now();
    try {
        comPort->OpenPort();
        FAIL() << "opened";
    } catch (const ECommError& e) {
        EXPECT_EQ(e.Code(), ceOpen);
        // SystemError carries the socket's errno.
        EXPECT_EQ(e.SystemError(), std::uint32_t(ECONNREFUSED));
        const std::string where = "127.0.0.1:" + std::to_string(port);
        // Reached through a link, the reason first introduces COM5 as the network port, then
        // states what its address did.
        EXPECT_EQ(e.Reason(), "COM5 is the network port rfc2217://" + where + ". " + where +
                                  " refused the connection: no serial server listens on that port.");
    }
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_FALSE(comPort->IsOpen());

    // Named by its address, the port is not introduced as itself.
    TCommPort direct(roots.Map());
    direct.SetPortName("tcp://127.0.0.1:" + std::to_string(port));
    try {
        direct.OpenPort();
        FAIL() << "opened";
    } catch (const ECommError& e) {
        EXPECT_EQ(e.Reason(), "tcp://127.0.0.1:" + std::to_string(port) +
                                  " refused the connection: no serial server listens on that port.");
    }
}

TEST_F(NetworkPort, AServerThatDoesNotTakeTheConnectionTimesOutAfterTwoSeconds)
{
    // A listener whose queue is full: the kernel leaves further connection
    // requests unanswered, as a host behind a dropping firewall does.
    const int full = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding with port 0 lets the kernel choose a free port, which getsockname reads back.
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(full, 0), 0);
    ASSERT_EQ(::getsockname(full, reinterpret_cast<sockaddr*>(&a), &len), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(f);
    }
    // Gives the kernel time to queue the fillers before the port tries to connect.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    auto comPort = PortOn("tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
    const auto start = Clock::now();
    try {
        comPort->OpenPort();
        ADD_FAILURE() << "opened";
    } catch (const ECommError& e) {
        EXPECT_EQ(e.Code(), ceOpen);
        const std::string where = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        EXPECT_EQ(e.Reason(), "COM5 is the network port tcp://" + where + ". " + where + " did not answer within 2 s.");
    }
    const long ms = MsSince(start);
    // The connect is given 2 s, so the failure must not come sooner.
    EXPECT_GE(ms, 1990);
    EXPECT_LT(ms, 2000 + kSlackMs);
    for (int f : fillers)
        ::close(f);
    ::close(full);
}

TEST_F(NetworkPort, OutputThatStopsMovingFailsTheDrainInsteadOfWaitingForever)
{
    // A server that takes the connection and never reads: once the socket
    // buffers are full nothing moves any more.
    const int deaf = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(deaf, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(deaf, 1), 0);
    ASSERT_EQ(::getsockname(deaf, reinterpret_cast<sockaddr*>(&a), &len), 0);

    std::unique_ptr<TSerialLine> line;
    std::string reason;
    ASSERT_EQ(OpenSerialLine("tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)), line, reason), 0) << reason;
    // 32 MiB is far more than the socket buffers hold, so the output must stop moving.
    const std::string bytes(32 * 1024 * 1024, 'x');
    std::size_t written = 0;
    ASSERT_EQ(line->Write(bytes.data(), bytes.size(), 0, written), 0);
    // DrainOutput gives up with ETIMEDOUT when the output stops moving, instead of blocking.
    EXPECT_EQ(line->DrainOutput(), ETIMEDOUT);
    line->Close();
    ::close(deaf);
}

TEST_F(NetworkPort, AnUnknownHostNameIsReportedWithinTheBound)
{
    // The .invalid top-level domain never resolves, so the lookup must fail.
    auto comPort = PortOn("rfc2217://no-such-host.invalid:4001");
    const auto start = Clock::now();
    try {
        comPort->OpenPort();
        FAIL() << "opened";
    } catch (const ECommError& e) {
        EXPECT_EQ(e.Code(), ceOpen);
        EXPECT_NE(e.Reason().find("The host name no-such-host.invalid"), std::string::npos) << e.Reason();
    }
    // The lookup failure must come within the same 2 s bound as a connect.
    EXPECT_LT(MsSince(start), 2000 + kSlackMs);
}

}  // namespace
