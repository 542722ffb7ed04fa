#include "serial/NetworkLine.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "serial/Telnet.h"

namespace {

using Clock = std::chrono::steady_clock;
using SerialOs::TLineControl;
using SerialOs::TLineSettings;

constexpr std::string_view kRfc2217 = "rfc2217://";
constexpr std::string_view kTcp = "tcp://";

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != prefix[i])
            return false;
    }
    return true;
}

bool IsHostNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

using SerialOs::MsUntil;

Clock::time_point After(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

std::string Seconds(int ms)
{
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

// ---------------------------------------------------------------------------
// Name lookup with a time limit. getaddrinfo cannot be interrupted, so it runs
// on a thread of its own; when the time is up the thread is left to finish
// alone and its result is dropped.

struct TLookup {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    int Result = 0;
    std::vector<sockaddr_storage> Addresses;
    std::vector<socklen_t> Lengths;
};

void CollectAddresses(const addrinfo* list, TLookup& into)
{
    for (const addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        sockaddr_storage s{};
        std::memcpy(&s, a->ai_addr, a->ai_addrlen);
        into.Addresses.push_back(s);
        into.Lengths.push_back(a->ai_addrlen);
    }
}

addrinfo Hints(int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV | AI_ADDRCONFIG;
    return hints;
}

// 0, EAI_* from getaddrinfo, or EAI_AGAIN when the time ran out.
int LookUp(const TNetworkTarget& target, Clock::time_point deadline, TLookup& out)
{
    const std::string service = std::to_string(target.Port);
    // Addresses need no lookup and cannot hang.
    {
        const addrinfo hints = Hints(AI_NUMERICHOST);
        addrinfo* list = nullptr;
        if (::getaddrinfo(target.Host.c_str(), service.c_str(), &hints, &list) == 0) {
            CollectAddresses(list, out);
            ::freeaddrinfo(list);
            return 0;
        }
    }
    auto shared = std::make_shared<TLookup>();
    try {
        std::thread([shared, host = target.Host, service] {
            const addrinfo hints = Hints(0);
            addrinfo* list = nullptr;
            const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
            std::lock_guard lock(shared->Mutex);
            shared->Result = rc;
            if (rc == 0) {
                CollectAddresses(list, *shared);
                ::freeaddrinfo(list);
            }
            shared->Finished = true;
            shared->Done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return EAI_SYSTEM;
    }
    std::unique_lock lock(shared->Mutex);
    if (!shared->Done.wait_until(lock, deadline, [&] { return shared->Finished; }))
        return EAI_AGAIN;
    out.Result = shared->Result;
    out.Addresses = shared->Addresses;
    out.Lengths = shared->Lengths;
    return shared->Result;
}

void SetOption(int fd, int level, int name, int value) { ::setsockopt(fd, level, name, &value, sizeof value); }

// One connection attempt to one address, ending by deadline; the connected
// socket or -1 with err set.
int ConnectOne(const sockaddr_storage& address, socklen_t length, Clock::time_point deadline, int& err)
{
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        if (errno != EINPROGRESS) {
            err = errno;
            ::close(fd);
            return -1;
        }
        for (;;) {
            const int waitMs = MsUntil(deadline);
            if (waitMs == 0) {
                err = ETIMEDOUT;
                ::close(fd);
                return -1;
            }
            pollfd p{fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, waitMs);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                err = errno;
                ::close(fd);
                return -1;
            }
            if (r > 0)
                break;
        }
        int soError = 0;
        socklen_t len = sizeof soError;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
            soError = errno;
        if (soError != 0) {
            err = soError;
            ::close(fd);
            return -1;
        }
    }
    // Single bytes must leave at once: the unit echoes each before the next.
    SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    // A server that vanishes without a word is noticed, also while idle.
    SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, 10);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, 5);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, 3);
    // Unacknowledged output fails the connection after this long instead of
    // the kernel's many minutes.
    SetOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, 10000);
    err = 0;
    return fd;
}

std::string ConnectReason(const TNetworkTarget& target, int err, int connectMs)
{
    const std::string where = target.Text();
    switch (err) {
    case ECONNREFUSED: return where + " refused the connection: no serial server listens on that port.";
    case ENETUNREACH:
    case EHOSTUNREACH: return where + " cannot be reached: there is no route to that host.";
    case ETIMEDOUT: return where + " did not answer within " + Seconds(connectMs) + ".";
    default: return where + ": " + std::strerror(err) + ".";
    }
}

const char* ParityName(std::uint32_t cp)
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

const char* StopName(std::uint32_t cp)
{
    switch (cp) {
    case Telnet::CpStopOne: return "1 stop bit";
    case Telnet::CpStopTwo: return "2 stop bits";
    case Telnet::CpStopOneAndHalf: return "1.5 stop bits";
    default: return "an unknown stop size";
    }
}

// ---------------------------------------------------------------------------

class TNetworkLine final : public TSerialLine {
public:
    TNetworkLine(int fd, TNetworkTarget target, const TNetworkBounds& bounds)
        : fd_(fd), target_(std::move(target)), bounds_(bounds)
    {}
    ~TNetworkLine() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TNetworkLine(const TNetworkLine&) = delete;
    TNetworkLine& operator=(const TNetworkLine&) = delete;

    int Negotiate();

    int GetLine(TLineSettings& out) override;
    int ApplyLine(const TLineSettings& settings) override;
    int PurgeInput() override;
    int DrainOutput() override;
    int InputCount(std::uint32_t& count) override;
    int Read(char* buffer, std::size_t max, const SerialOs::TReadTimeouts& timeouts, std::size_t& got) override;
    int Write(const char* data, std::size_t n, std::uint32_t totalMs, std::size_t& written) override;
    int Close() override;
    std::string Reason() const override { return reason_; }

private:
    // What a COM-PORT-OPTION answer acknowledges.
    enum TAck : std::uint8_t {
        AckBaud,
        AckDataSize,
        AckParity,
        AckStopSize,
        AckFlow,
        AckDtr,
        AckRts,
        AckPurge,
        AckCount
    };
    struct TAckState {
        std::uint32_t Count = 0;  // answers so far
        std::uint32_t Value = 0;  // the last answer's value
    };

    bool Telnet() const { return target_.Protocol == TNetworkTarget::TProtocol::Rfc2217; }
    // Takes in what has arrived, waiting up to waitMs for the first bytes.
    int Receive(int waitMs);
    void HandleEvent(const Telnet::TEvent& event, std::size_t chunkStart, std::size_t& erased);
    // Sends queued output until it has gone or the deadline passes.
    int Flush(Clock::time_point deadline);
    void Queue(const std::string& bytes) { tx_ += bytes; }
    int Failed(int err, const std::string& what);
    int Lost(int err);

    int fd_;
    TNetworkTarget target_;
    TNetworkBounds bounds_;
    Telnet::TDecoder decoder_;
    Telnet::TOptions options_;
    std::string rx_;  // data received and not yet read
    std::string tx_;  // wire bytes not yet sent
    int dead_ = 0;    // the error that ended the connection; 0 while it lives
    std::string reason_;

    TLineSettings applied_;   // what the server was last told; Dtr and Rts as it had them
    bool lineKnown_ = false;  // the four line settings have been told since the connection began
    std::array<TAckState, AckCount> acks_{};
    bool purgeWaiting_ = false;
    bool controlSilent_ = false;  // the server leaves modem-line changes unanswered
    bool purgeSilent_ = false;    // the server leaves purges unanswered
};

int TNetworkLine::Failed(int err, const std::string& what)
{
    reason_ = target_.Text() + " " + what;
    return err;
}

int TNetworkLine::Lost(int err)
{
    if (!dead_)
        dead_ = err;
    reason_ = "The connection to " + target_.Text() + " was lost.";
    return dead_;
}

int TNetworkLine::Receive(int waitMs)
{
    if (dead_)
        return dead_;
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, waitMs);
    if (r < 0)
        return errno == EINTR ? 0 : Lost(errno);
    if (r == 0)
        return 0;
    if (p.revents & POLLNVAL)
        return Lost(EBADF);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            // Acknowledge at once: a server that holds back its next answer
            // until the last one is acknowledged (Nagle) would otherwise wait
            // for our delayed acknowledgement, some 40 ms each time. The
            // kernel drops this mode again by itself, so it is set anew.
            SetOption(fd_, IPPROTO_TCP, TCP_QUICKACK, 1);
            const std::string_view chunk(buffer, static_cast<std::size_t>(n));
            if (!Telnet()) {
                rx_.append(chunk);
                continue;
            }
            const std::size_t chunkStart = rx_.size();
            std::vector<Telnet::TEvent> events;
            decoder_.Decode(chunk, rx_, events);
            std::size_t erased = 0;
            for (const Telnet::TEvent& event : events)
                HandleEvent(event, chunkStart, erased);
            continue;
        }
        if (n == 0)
            return Lost(ECONNRESET);  // the server closed the connection
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        return Lost(errno);
    }
    // Answers to the server's option requests go out at once.
    if (!tx_.empty()) {
        if (int err = Flush(After(bounds_.AnswerMs)))
            return err;
    }
    return 0;
}

void TNetworkLine::HandleEvent(const Telnet::TEvent& event, std::size_t chunkStart, std::size_t& erased)
{
    using K = Telnet::TEvent::TKind;
    switch (event.Kind) {
    case K::Will:
    case K::Wont:
    case K::Do:
    case K::Dont: {
        static constexpr std::uint8_t kVerbs[] = {Telnet::WILL, Telnet::WONT, Telnet::DO, Telnet::DONT};
        Queue(options_.Receive(kVerbs[static_cast<int>(event.Kind) - static_cast<int>(K::Will)], event.Code));
        decoder_.SetBinaryReceive(options_.Remote(Telnet::OptBinary) == Telnet::TOptions::TSide::Yes);
        return;
    }
    case K::Subnegotiation: break;
    case K::Command: return;  // NOP, GA, a data mark: nothing for a serial line
    }
    if (event.Code != Telnet::OptComPort)
        return;
    const auto answer = Telnet::DecodeComPortAnswer(event.Payload);
    if (!answer)
        return;
    TAck ack = AckCount;
    switch (answer->Command) {
    case Telnet::CpSetBaudRate: ack = AckBaud; break;
    case Telnet::CpSetDataSize: ack = AckDataSize; break;
    case Telnet::CpSetParity: ack = AckParity; break;
    case Telnet::CpSetStopSize: ack = AckStopSize; break;
    case Telnet::CpPurgeData: ack = AckPurge; break;
    case Telnet::CpSetControl:
        if (answer->Value <= 3)
            ack = AckFlow;
        else if (answer->Value >= 7 && answer->Value <= 9)
            ack = AckDtr;
        else if (answer->Value >= 10 && answer->Value <= 12)
            ack = AckRts;
        break;
    default: break;  // modem and line state notices, flow control hints, the signature
    }
    if (ack == AckCount)
        return;
    ++acks_[ack].Count;
    acks_[ack].Value = answer->Value;
    if (ack == AckPurge && purgeWaiting_) {
        // Whatever came before the server purged is old.
        const std::size_t cut = chunkStart + event.DataOffset - erased;
        rx_.erase(0, cut);
        erased += cut;
        purgeWaiting_ = false;
    }
}

int TNetworkLine::Flush(Clock::time_point deadline)
{
    if (dead_)
        return dead_;
    while (!tx_.empty()) {
        const ssize_t w = ::send(fd_, tx_.data(), tx_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            tx_.erase(0, static_cast<std::size_t>(w));
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return Lost(errno);
        const int waitMs = MsUntil(deadline);
        if (waitMs == 0)
            return 0;  // out of time: the rest waits in the queue
        pollfd p{fd_, POLLOUT, 0};
        const int r = ::poll(&p, 1, waitMs);
        if (r < 0 && errno != EINTR)
            return Lost(errno);
        if (r > 0 && (p.revents & POLLNVAL))
            return Lost(EBADF);
        if (r > 0 && !(p.revents & POLLOUT) && (p.revents & (POLLHUP | POLLERR)))
            return Lost(ECONNRESET);
    }
    return 0;
}

int TNetworkLine::Negotiate()
{
    options_.AllowLocal(Telnet::OptComPort);
    options_.AllowLocal(Telnet::OptBinary);
    options_.AllowRemote(Telnet::OptBinary);
    options_.AllowLocal(Telnet::OptSuppressGoAhead);
    options_.AllowRemote(Telnet::OptSuppressGoAhead);
    Queue(options_.RequestLocal(Telnet::OptComPort));
    Queue(options_.RequestLocal(Telnet::OptBinary));
    Queue(options_.RequestRemote(Telnet::OptBinary));
    const auto deadline = After(bounds_.AnswerMs);
    if (int err = Flush(deadline))
        return err;

    using S = Telnet::TOptions::TSide;
    auto settled = [](S s) { return s == S::Yes || s == S::No; };
    for (;;) {
        const S comPort = options_.Local(Telnet::OptComPort);
        if (comPort == S::No)
            return Failed(EPROTONOSUPPORT, "refused serial port control (the Telnet COM-PORT-OPTION of RFC 2217): "
                                           "link a raw TCP port as tcp://" +
                                               target_.Text() + ".");
        const bool binarySettled =
            settled(options_.Local(Telnet::OptBinary)) && settled(options_.Remote(Telnet::OptBinary));
        // Binary mode is welcome but not needed: without it CR travels as CR NUL.
        if (comPort == S::Yes && binarySettled)
            return 0;
        const int waitMs = MsUntil(deadline);
        if (waitMs == 0) {
            if (comPort == S::Yes)
                return 0;
            return Failed(ETIMEDOUT, "did not answer the RFC 2217 negotiation within " + Seconds(bounds_.AnswerMs) +
                                         " (for a raw TCP port write tcp://" + target_.Text() + ").");
        }
        if (int err = Receive(waitMs)) {
            // A server that turns us away (its device in use, say) usually
            // says why in a line of text before it hangs up.
            std::string said;
            for (const char c : rx_) {
                if (c == '\r' || c == '\n') {
                    if (!said.empty())
                        break;
                } else if (c >= ' ' && c <= '~' && said.size() < 120) {
                    said.push_back(c);
                }
            }
            reason_ = "The connection to " + target_.Text() + " was closed by the server" +
                      (said.empty() ? std::string(".") : ": \"" + said + "\".");
            return err;
        }
    }
}

int TNetworkLine::GetLine(TLineSettings& out)
{
    if (dead_)
        return dead_;
    // The server does not tell its settings unasked; what it was told last
    // stands for them, and its modem lines count as off until set.
    out = applied_;
    return 0;
}

int TNetworkLine::ApplyLine(const TLineSettings& s)
{
    using SerialOs::ParitySpace;
    using SerialOs::StopTwo;
    if (s.BaudRate == 0 || s.ByteSize < 5 || s.ByteSize > 8 || s.Parity > ParitySpace || s.StopBits > StopTwo)
        return EINVAL;
    // Linux has no DTR/DSR flow control, and a network port behaves like a local one.
    if (s.Dtr == TLineControl::Handshake)
        return EINVAL;
    if (dead_)
        return dead_;
    if (!Telnet()) {
        // A raw TCP port carries bytes only: its line is the server's own.
        applied_ = s;
        return 0;
    }
    if (int err = Receive(0))
        return err;

    struct TAsk {
        TAck Ack;
        std::uint8_t Command;
        std::uint32_t Value;
        bool Needed;  // an unanswered or different answer fails the call
        std::uint32_t Before = 0;
    };
    static constexpr std::uint8_t kParity[] = {Telnet::CpParityNone, Telnet::CpParityOdd, Telnet::CpParityEven,
                                               Telnet::CpParityMark, Telnet::CpParitySpace};
    static constexpr std::uint8_t kStop[] = {Telnet::CpStopOne, Telnet::CpStopOneAndHalf, Telnet::CpStopTwo};
    std::vector<TAsk> asks;
    if (!lineKnown_ || s.BaudRate != applied_.BaudRate)
        asks.push_back({AckBaud, Telnet::CpSetBaudRate, s.BaudRate, true});
    if (!lineKnown_ || s.ByteSize != applied_.ByteSize)
        asks.push_back({AckDataSize, Telnet::CpSetDataSize, s.ByteSize, true});
    if (!lineKnown_ || s.Parity != applied_.Parity)
        asks.push_back({AckParity, Telnet::CpSetParity, kParity[s.Parity], true});
    if (!lineKnown_ || s.StopBits != applied_.StopBits)
        asks.push_back({AckStopSize, Telnet::CpSetStopSize, kStop[s.StopBits], true});
    // Flow control is the server's own until hardware handshake is asked for.
    const bool handshake = s.Rts == TLineControl::Handshake;
    const bool hadHandshake = applied_.Rts == TLineControl::Handshake;
    if (handshake != hadHandshake) {
        asks.push_back({AckFlow, Telnet::CpSetControl,
                        handshake ? Telnet::CpControlHardwareFlow : Telnet::CpControlNoFlow, false});
    }
    if (s.Dtr != applied_.Dtr) {
        asks.push_back({AckDtr, Telnet::CpSetControl,
                        s.Dtr == TLineControl::On ? Telnet::CpControlDtrOn : Telnet::CpControlDtrOff, false});
    }
    if (!handshake && (hadHandshake || s.Rts != applied_.Rts)) {
        asks.push_back({AckRts, Telnet::CpSetControl,
                        s.Rts == TLineControl::On ? Telnet::CpControlRtsOn : Telnet::CpControlRtsOff, false});
    }
    if (asks.empty())
        return 0;

    for (TAsk& ask : asks) {
        ask.Before = acks_[ask.Ack].Count;
        Queue(Telnet::EncodeComPort(ask.Command, ask.Value));
    }
    const auto neededBy = After(bounds_.AnswerMs);
    const auto optionalBy = After(controlSilent_ ? 0 : bounds_.ModemAnswerMs);
    if (int err = Flush(neededBy))
        return err;

    auto answered = [&](const TAsk& ask) { return acks_[ask.Ack].Count > ask.Before; };
    for (;;) {
        bool neededDone = true, optionalDone = true;
        for (const TAsk& ask : asks)
            (ask.Needed ? neededDone : optionalDone) &= answered(ask);
        const auto now = Clock::now();
        if (neededDone && (optionalDone || now >= optionalBy)) {
            // A server in front of a pseudo-terminal cannot set modem lines
            // and stays silent about them: no reason to wait for it again.
            if (!optionalDone)
                controlSilent_ = true;
            break;
        }
        if (!neededDone && now >= neededBy) {
            lineKnown_ = false;
            return Failed(ETIMEDOUT, "did not acknowledge the line settings within " + Seconds(bounds_.AnswerMs) + ".");
        }
        const int waitMs = MsUntil(neededDone ? optionalBy : neededBy);
        if (int err = Receive(waitMs))
            return err;
    }

    for (const TAsk& ask : asks) {
        if (!ask.Needed)
            continue;
        const std::uint32_t got = acks_[ask.Ack].Value;
        if (got == ask.Value)
            continue;
        std::string asked, set;
        switch (ask.Ack) {
        case AckBaud:
            asked = std::to_string(ask.Value) + " baud";
            set = std::to_string(got) + " baud";
            break;
        case AckDataSize:
            asked = std::to_string(ask.Value) + " data bits";
            set = std::to_string(got) + " data bits";
            break;
        case AckParity:
            asked = ParityName(ask.Value);
            set = ParityName(got);
            break;
        default:
            asked = StopName(ask.Value);
            set = StopName(got);
            break;
        }
        lineKnown_ = false;
        return Failed(EINVAL, "refused the line settings: asked for " + asked + ", it set " + set + ".");
    }
    applied_ = s;
    lineKnown_ = true;
    return 0;
}

int TNetworkLine::PurgeInput()
{
    if (int err = Receive(0))
        return err;
    rx_.clear();
    if (!Telnet())
        return 0;
    // The server also holds bytes from the line that are still on their way;
    // its answer marks where the new ones begin.
    const std::uint32_t before = acks_[AckPurge].Count;
    Queue(Telnet::EncodeComPort(Telnet::CpPurgeData, Telnet::CpPurgeReceive));
    purgeWaiting_ = !purgeSilent_;
    const auto deadline = After(purgeSilent_ ? 0 : bounds_.PurgeAnswerMs);
    if (int err = Flush(After(bounds_.AnswerMs)))
        return err;
    while (purgeWaiting_ && acks_[AckPurge].Count == before) {
        const int waitMs = MsUntil(deadline);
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

int TNetworkLine::DrainOutput()
{
    if (int err = Receive(0))
        return err;
    // Like a tty: wait while the bytes make progress, give up when they stop
    // moving for a second.
    constexpr auto kStall = std::chrono::seconds(1);
    auto progress = Clock::now();
    std::size_t lastQueued = tx_.size();
    while (!tx_.empty()) {
        if (int err = Flush(Clock::now() + std::chrono::milliseconds(20)))
            return err;
        if (tx_.size() < lastQueued) {
            lastQueued = tx_.size();
            progress = Clock::now();
        } else if (Clock::now() - progress > kStall) {
            return ETIMEDOUT;
        }
    }
    // Then until the server has taken every byte.
    int unsent = 0;
    int lastUnsent = -1;
    progress = Clock::now();
    for (;;) {
        if (::ioctl(fd_, SIOCOUTQ, &unsent) != 0)
            return Lost(errno);
        if (unsent == 0)
            return 0;
        if (lastUnsent < 0 || unsent < lastUnsent) {
            lastUnsent = unsent;
            progress = Clock::now();
        } else if (Clock::now() - progress > kStall) {
            return ETIMEDOUT;
        }
        if (int err = Receive(1))
            return err;
    }
}

int TNetworkLine::InputCount(std::uint32_t& count)
{
    count = 0;
    const int err = Receive(0);
    if (err && rx_.empty())
        return err;
    count = static_cast<std::uint32_t>(std::min<std::size_t>(rx_.size(), UINT32_MAX));
    return 0;
}

int TNetworkLine::Read(char* buffer, std::size_t max, const SerialOs::TReadTimeouts& timeouts, std::size_t& got)
{
    got = 0;
    if (max == 0)
        return 0;
    const SerialOs::TReadDeadline limit(timeouts, max);
    Clock::time_point lastByte{};
    for (;;) {
        const std::size_t take = std::min(rx_.size(), max - got);
        if (take > 0) {
            std::memcpy(buffer + got, rx_.data(), take);
            rx_.erase(0, take);
            got += take;
            lastByte = Clock::now();
        }
        if (got == max)
            return 0;
        if (dead_)
            return dead_;

        const int waitMs = limit.WaitMs(got, lastByte);
        if (waitMs == 0) {
            // Take what is already there before giving up.
            if (int err = Receive(0); err && rx_.empty())
                return err;
            if (rx_.empty())
                return 0;
            continue;
        }
        // An error comes back on the next round, after the bytes that came before it.
        Receive(waitMs);
    }
}

int TNetworkLine::Write(const char* data, std::size_t n, std::uint32_t totalMs, std::size_t& written)
{
    written = 0;
    // A server that has hung up says so before the bytes go nowhere.
    if (int err = Receive(0))
        return err;
    const auto deadline = After(static_cast<int>(std::min<std::uint32_t>(totalMs, 1000u * 1000u)));
    // Our queue stands in for the driver's: when it is full, wait for room.
    constexpr std::size_t kQueueLimit = 64 * 1024;
    if (tx_.size() >= kQueueLimit) {
        if (int err = Flush(deadline))
            return err;
        if (tx_.size() >= kQueueLimit)
            return 0;
    }
    const std::string_view bytes(data, n);
    Queue(Telnet() ? Telnet::EncodeData(bytes, options_.Local(Telnet::OptBinary) == Telnet::TOptions::TSide::Yes)
                   : std::string(bytes));
    written = n;
    return Flush(deadline);
}

int TNetworkLine::Close()
{
    // What is still queued gets a short chance to leave.
    if (!dead_ && !tx_.empty())
        Flush(After(200));
    const int err = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    return err;
}

}  // namespace

std::string TNetworkTarget::Text() const
{
    const bool v6 = Host.find(':') != std::string::npos;
    return (v6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

bool IsNetworkTarget(std::string_view target)
{
    return StartsWithNoCase(target, kRfc2217) || StartsWithNoCase(target, kTcp);
}

bool ParseNetworkTarget(std::string_view target, TNetworkTarget& out)
{
    TNetworkTarget parsed;
    std::string_view rest;
    if (StartsWithNoCase(target, kRfc2217)) {
        parsed.Protocol = TNetworkTarget::TProtocol::Rfc2217;
        rest = target.substr(kRfc2217.size());
    } else if (StartsWithNoCase(target, kTcp)) {
        parsed.Protocol = TNetworkTarget::TProtocol::RawTcp;
        rest = target.substr(kTcp.size());
    } else {
        return false;
    }
    // A trailing slash is what a URL often carries; nothing else may follow.
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);

    std::string_view host, port;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return false;
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
        in6_addr address{};
        if (host.empty() || ::inet_pton(AF_INET6, std::string(host).c_str(), &address) != 1)
            return false;
    } else {
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos)
            return false;
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (host.empty() || host.size() > 253 || !std::all_of(host.begin(), host.end(), IsHostNameChar))
            return false;
    }
    unsigned number = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || number < 1 || number > 65535)
        return false;
    parsed.Host = std::string(host);
    parsed.Port = static_cast<std::uint16_t>(number);
    out = std::move(parsed);
    return true;
}

int OpenNetworkLine(const TNetworkTarget& target, std::unique_ptr<TSerialLine>& line, std::string& reason,
                    const TNetworkBounds& bounds)
{
    line.reset();
    reason.clear();
    const auto deadline = After(bounds.ConnectMs);
    TLookup found;
    if (const int rc = LookUp(target, deadline, found); rc != 0) {
        if (rc == EAI_AGAIN && Clock::now() >= deadline) {
            reason =
                "The host name " + target.Host + " could not be looked up within " + Seconds(bounds.ConnectMs) + ".";
            return ETIMEDOUT;
        }
        if (rc == EAI_SYSTEM) {
            const int err = errno ? errno : EIO;
            reason = "The host name " + target.Host + " could not be looked up: " + std::strerror(err) + ".";
            return err;
        }
        reason = "The host name " + target.Host + " is unknown (" + ::gai_strerror(rc) + ").";
        return ENXIO;
    }
    if (found.Addresses.empty()) {
        reason = "The host name " + target.Host + " has no address to connect to.";
        return ENXIO;
    }
    int fd = -1;
    int firstErr = 0;
    for (std::size_t i = 0; i < found.Addresses.size() && fd < 0; ++i) {
        int err = 0;
        fd = ConnectOne(found.Addresses[i], found.Lengths[i], deadline, err);
        // A refusal or a missing route says more than the address tried after it.
        if (fd < 0 && firstErr == 0)
            firstErr = err;
        if (err == ETIMEDOUT)
            break;
    }
    if (fd < 0) {
        reason = ConnectReason(target, firstErr, bounds.ConnectMs);
        return firstErr;
    }
    auto network = std::make_unique<TNetworkLine>(fd, target, bounds);
    if (target.Protocol == TNetworkTarget::TProtocol::Rfc2217) {
        if (int err = network->Negotiate()) {
            reason = network->Reason();
            return err;
        }
    }
    line = std::move(network);
    return 0;
}
