/*
 * Runs a loopback device server on its own thread. The constructor binds a free port and starts
 * Run, which accepts one client at a time and either hands it to Serve or sends the rejection text
 * and hangs up. Serve strips Telnet framing (or takes bytes as they come), records raw bytes,
 * data, verbs and COM-PORT payloads under mutex_, then answers as the behaviour says. The
 * accessors copy those records under the same mutex, and changed_ wakes WaitUntil after every
 * change. A byte on the wake pipe, written by the destructor, ends both loops so the thread can be
 * joined.
 */
#include "support/FakeComPortServer.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Telnet;

namespace {

// Loops until every byte is out, retrying on EINTR; MSG_NOSIGNAL turns a closed peer into an error
// instead of a SIGPIPE that would kill the test process.
void SendAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;  // the client has gone; the test sees it from its side
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

TFakeComPortServer::TFakeComPortServer() : TFakeComPortServer(TBehaviour{}) {}

TFakeComPortServer::TFakeComPortServer(TBehaviour behaviour) : behaviour_(std::move(behaviour))
{
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // sin_port stays zero, so bind takes any free port, which getsockname then reads back into a
    // for port_.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "fake server");
    port_ = ntohs(a.sin_port);
    // The thread starts last, after listen_, port_ and wake_ are all set, because Run reads them
    // at once.
    thread_ = std::thread([this] { Run(); });
}

TFakeComPortServer::~TFakeComPortServer()
{
    // One byte on the wake pipe ends the poll in Run or in Serve, whichever the thread is in; the
    // join must come before the close calls, since the thread still polls these descriptors.
    const char stop = 1;
    (void)!::write(wake_[1], &stop, 1);
    thread_.join();
    ::close(listen_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::string TFakeComPortServer::Url() const
{
    return std::string(behaviour_.Telnet ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(port_);
}

void TFakeComPortServer::Run()
{
    for (;;) {
        pollfd p[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0)
            continue;
        // The wake pipe is checked before accept, so shutting down wins over a connection that is
        // waiting.
        if (p[1].revents)
            return;
        const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        {
            // client_ is published so that SendRaw and Drop can reach this connection;
            // connections_ counts every accept, rejected ones included.
            std::lock_guard lock(mutex_);
            client_ = client;
            ++connections_;
        }
        changed_.notify_all();
        if (behaviour_.RejectWith.empty())
            Serve(client);
        else
            SendAll(client, behaviour_.RejectWith);
        {
            // client_ is reset before close, so SendRaw and Drop calls made after this point see
            // no connection.
            std::lock_guard lock(mutex_);
            client_ = -1;
        }
        ::close(client);
        changed_.notify_all();
        // Serve returns on the wake byte without reading it, so a zero-timeout poll finds it still
        // there and ends the thread instead of accepting again.
        pollfd w{wake_[0], POLLIN, 0};
        if (::poll(&w, 1, 0) > 0)
            return;
    }
}

void TFakeComPortServer::Serve(int client)
{
    // A new decoder for each connection, so no half-read framing from an earlier client carries
    // over.
    TDecoder decoder;
    decoder.SetBinaryReceive(true);
    for (;;) {
        pollfd p[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0)
            continue;
        if (p[1].revents)
            return;
        char buffer[4096];
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        // Zero is the client closing, or the effect of Drop's shutdown; an error ends the
        // connection the same way.
        if (n <= 0)
            return;
        const std::string_view chunk(buffer, static_cast<std::size_t>(n));
        std::string data;
        std::vector<TEvent> events;
        if (behaviour_.Telnet)
            decoder.Decode(chunk, data, events);
        else
            data.assign(chunk);
        {
            std::lock_guard lock(mutex_);
            // raw_ keeps the bytes exactly as received, IAC sequences included, while data_ gets
            // only the decoded payload bytes.
            raw_.append(chunk);
            data_ += data;
            for (const TEvent& e : events) {
                if (e.Kind == TEvent::TKind::Subnegotiation && e.Code == OptComPort)
                    comPort_.push_back(e.Payload);
                // The arithmetic treats Will as 1 and the four kinds as following the order of
                // WILL, WONT, DO, DONT, so Do (3) gives WILL + 2.
                if (e.Kind >= TEvent::TKind::Will && e.Kind <= TEvent::TKind::Dont)
                    verbs_.push_back(
                        EncodeVerb(static_cast<std::uint8_t>(WILL + (static_cast<int>(e.Kind) - 1)), e.Code));
            }
        }
        changed_.notify_all();
        // A silent server still records everything but answers nothing, not even option
        // negotiation.
        if (behaviour_.Silent)
            continue;
        if (behaviour_.EchoData && !data.empty())
            SendAll(client, behaviour_.Telnet ? EncodeData(data, true) : data);
        for (const TEvent& e : events) {
            switch (e.Kind) {
            case TEvent::TKind::Will:
                // Of the options the client offers, only COM-PORT-OPTION (unless refused) and
                // BINARY get DO; every other one gets DONT.
                if (e.Code == OptComPort)
                    SendAll(client, EncodeVerb(behaviour_.RefuseComPort ? DONT : DO, e.Code));
                else
                    SendAll(client, EncodeVerb(e.Code == OptBinary ? DO : DONT, e.Code));
                break;
            // Of the options asked of the server, it agrees to BINARY alone.
            case TEvent::TKind::Do: SendAll(client, EncodeVerb(e.Code == OptBinary ? WILL : WONT, e.Code)); break;
            case TEvent::TKind::Subnegotiation:
                if (e.Code == OptComPort)
                    HandleComPort(client, e.Payload);
                break;
            default: break;
            }
        }
    }
}

// Answers a COM-PORT command by sending its payload back with the command byte raised by
// CpServerOffset. For example, SET-PARITY asking for 2 with ParityAnswer 3 is answered with 3.
void TFakeComPortServer::HandleComPort(int client, const std::string& payload)
{
    if (payload.empty())
        return;
    const auto command = static_cast<std::uint8_t>(payload[0]);
    std::string answer = payload;
    answer[0] = static_cast<char>(command + CpServerOffset);
    switch (command) {
    case CpSetParity:
        // Size 2 is the command byte plus exactly one value byte; a longer payload is echoed
        // unchanged.
        if (behaviour_.ParityAnswer != 0 && answer.size() == 2)
            answer[1] = static_cast<char>(behaviour_.ParityAnswer);
        break;
    case CpSetControl:
        // With AnswerModemLines off, one-byte values of 7 and up go unanswered; lower values are
        // still answered.
        if (payload.size() == 2 && static_cast<std::uint8_t>(payload[1]) >= 7 && !behaviour_.AnswerModemLines)
            return;
        break;
    case CpPurgeData:
        // Both data strings and the answer go out in a single send, so the client meets them in
        // this order.
        SendAll(client, EncodeData(behaviour_.BeforePurgeAnswer, true) + EncodeSubnegotiation(OptComPort, answer) +
                            EncodeData(behaviour_.AfterPurgeAnswer, true));
        return;
    default: break;
    }
    SendAll(client, EncodeSubnegotiation(OptComPort, answer));
}

void TFakeComPortServer::SendRaw(const std::string& wire)
{
    int client = -1;
    {
        std::lock_guard lock(mutex_);
        // The descriptor is copied under the lock and written outside it, so a slow send never
        // blocks the accessors.
        client = client_;
    }
    if (client >= 0)
        SendAll(client, wire);
}

void TFakeComPortServer::Drop()
{
    std::lock_guard lock(mutex_);
    // shutdown rather than close: Serve's recv then returns 0, and Run still closes the descriptor
    // itself.
    if (client_ >= 0)
        ::shutdown(client_, SHUT_RDWR);
}

std::vector<std::string> TFakeComPortServer::ComPortCommands() const
{
    std::lock_guard lock(mutex_);
    return comPort_;
}

std::vector<std::string> TFakeComPortServer::Verbs() const
{
    std::lock_guard lock(mutex_);
    return verbs_;
}

std::string TFakeComPortServer::Data() const
{
    std::lock_guard lock(mutex_);
    return data_;
}

std::string TFakeComPortServer::Raw() const
{
    std::lock_guard lock(mutex_);
    return raw_;
}

int TFakeComPortServer::Connections() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

// connections_ and the current connection are left as they are.
void TFakeComPortServer::Clear()
{
    std::lock_guard lock(mutex_);
    comPort_.clear();
    verbs_.clear();
    data_.clear();
    raw_.clear();
}

bool TFakeComPortServer::Connected() const
{
    std::lock_guard lock(mutex_);
    return client_ >= 0;
}

bool TFakeComPortServer::WaitUntil(const std::function<bool()>& pred, int ms) const
{
    // pred gets one more check after the last wait, so a change that lands right at the deadline
    // still counts.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // pred may ask this server, so it runs without the lock; a change
        // missed between the two costs one short wait.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(10));
    }
}
