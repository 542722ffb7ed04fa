/*
 * Simulates the unit on the master side of a pseudo-terminal. The constructor opens the pair and
 * starts Run on a thread that reads bytes and passes each to HandleByte, which records and echoes
 * it and, on LF, hands the command to Answer; replies go out through Send. Setters and record
 * accessors share mutex_ with that thread, while pending_, pacer_ and lastEcho_ belong to it
 * alone.
 */
#include "UnitSim.h"

#include "serial/PortNote.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The program ends the read of a list reply after this much quiet: a pause
// of the line longer than this can cut a reply short.
constexpr auto kQuietEndsRead = std::chrono::milliseconds(50);
// A program that stops reading for this long gets the rest of a reply dropped.
constexpr int kWriteStallMs = 2000;
// The unit's command buffer; longer garbage without a line end is dropped.
constexpr std::size_t kMaxCommand = 256;

std::system_error SystemError(const char* what) { return std::system_error(errno, std::generic_category(), what); }

// Pacing sleeps for about a byte time at a time; on a busy machine a thread
// of normal priority can wake far too late. A real-time one preempts the
// busy work at once. False where the system refuses it (no privilege).
bool RaiseToRealTime(std::thread& thread)
{
    // Asks for the lowest SCHED_FIFO priority, which already preempts threads of normal
    // scheduling.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    return ::pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param) == 0;
}

std::string Lines(std::size_t count, long (*value)(std::size_t))
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i)
        lines.push_back(std::to_string(value(i)));
    return MakeListReply(lines);
}

}  // namespace

const std::array<const char*, 10> kUnitListCommands = {
    "lst_stop_angles_frw", "lst_brake_angles_frw", "lst_stop_angles_bkw", "lst_brake_angles_bkw", "lst_cycle_times",
    "lst_outputs",         "lst_errors",           "lst_inputs",          "lst_control",          "lst_diagnosis",
};

// Each line gets its own CR LF, the last included: {"0", "1"} gives "0" CR LF "1" CR LF, and no
// lines give an empty reply.
std::string MakeListReply(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

TSimUnitData TSimUnitData::Sample()
{
    TSimUnitData d;
    d.Angle = "1234";
    // Values cycle with i: (i % 7) * 3 - 9 runs -9, -6, ... 9 and starts over at i = 7.
    d.Lists[0] = Lines(50, [](std::size_t i) { return static_cast<long>(i % 7) * 3 - 9; });
    d.Lists[1] = Lines(50, [](std::size_t i) { return 80 + static_cast<long>(i % 11) * 2; });
    d.Lists[2] = Lines(50, [](std::size_t i) { return 6 - static_cast<long>(i % 5) * 4; });
    d.Lists[3] = Lines(50, [](std::size_t i) { return 90 + static_cast<long>(i % 13); });
    d.Lists[4] = Lines(86, [](std::size_t i) { return i >= 20 && i < 30 ? static_cast<long>(i) * 3 : 0L; });
    d.Lists[5] = MakeListReply({"0", "0", "0", "0", "1", "0", "0", "1", "0", "0"});
    d.Lists[6] = MakeListReply({"0", "0", "0", "0", "1", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
    d.Lists[7] = MakeListReply({"1", "0", "0", "0", "1", "0"});
    d.Lists[8] = MakeListReply({"450", "-12", "95", "102", "5", "1"});
    d.Lists[9] = MakeListReply({"12345", "3", "1", "0", "8765"});
    return d;
}

TUnitSim::TUnitSim(TSimUnitData data) : data_(std::move(data))
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        throw SystemError("posix_openpt");
    try {
        if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw SystemError("unlockpt");
        char name[128];
        if (::ptsname_r(master_, name, sizeof name) != 0)
            throw SystemError("ptsname_r");
        slavePath_ = name;
        // Holding the slave open keeps the master from seeing a hang-up each
        // time the program closes its port.
        slaveKeep_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slaveKeep_ < 0)
            throw SystemError("open pty slave");
        // Raw from the start: the line discipline must neither echo nor
        // translate what the unit sends before the program sets the line up.
        termios t{};
        if (::tcgetattr(slaveKeep_, &t) != 0)
            throw SystemError("tcgetattr");
        cfmakeraw(&t);
        if (::tcsetattr(slaveKeep_, TCSANOW, &t) != 0)
            throw SystemError("tcsetattr");
        // The master is non-blocking, so Run and WriteAll never block in read or write; they wait
        // in poll, where the wake pipe can interrupt them.
        if (::fcntl(master_, F_SETFL, O_NONBLOCK) != 0)
            throw SystemError("fcntl");
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
            throw SystemError("pipe2");
        // The thread starts last, once every descriptor Run uses is open; a throw before this
        // leaves no thread to stop.
        thread_ = std::thread(&TUnitSim::Run, this);
    } catch (...) {
        CloseLine();
        for (int& fd : wake_) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
        throw;
    }
}

TUnitSim::~TUnitSim()
{
    // Joined first so that the thread no longer polls or writes the descriptors closed next.
    Stop();
    CloseLine();
    for (int fd : wake_)
        ::close(fd);
    Unpublish();
}

void TUnitSim::Stop()
{
    // The byte makes the wake pipe readable, ending any poll the thread waits in; it is never
    // read, so later polls see it too.
    stop_ = true;
    const char c = 's';
    [[maybe_unused]] const ssize_t w = ::write(wake_[1], &c, 1);
    if (thread_.joinable())
        thread_.join();
}

void TUnitSim::CloseLine()
{
    std::lock_guard lock(mutex_);
    if (master_ >= 0)
        ::close(master_);
    if (slaveKeep_ >= 0)
        ::close(slaveKeep_);
    master_ = slaveKeep_ = -1;
}

std::string TUnitSim::PublishAs(const std::string& linksDir, const std::string& portName)
{
    const std::string link = linksDir + "/" + portName;
    // The new link is made before the old one goes, so a failed symlink leaves the previous link
    // in place.
    if (::symlink(slavePath_.c_str(), link.c_str()) != 0)
        throw SystemError("symlink");
    Unpublish();
    linkPath_ = link;
    // The Port menu tells the operator that this port is no real unit.
    WritePortNote(link, kSimulatedUnitAbout);
    return link;
}

void TUnitSim::Unpublish()
{
    if (linkPath_.empty())
        return;
    // Remove the link only while it is still ours.
    char target[256];
    // Compares the link's target with the slave path, so a link another process has since put
    // under that name is left alone.
    const ssize_t n = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
    if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == slavePath_) {
        ::unlink(linkPath_.c_str());
        RemovePortNote(linkPath_);
    }
    linkPath_.clear();
}

void TUnitSim::SetData(TSimUnitData data)
{
    std::lock_guard lock(mutex_);
    data_ = std::move(data);
}

TSimUnitData TUnitSim::Data() const
{
    std::lock_guard lock(mutex_);
    return data_;
}

void TUnitSim::SetFaults(TUnitFaults faults)
{
    std::lock_guard lock(mutex_);
    faults_ = std::move(faults);
}

TSendClock TSendClock::Steady()
{
    return {[] { return Clock::now(); }, [](Clock::time_point t) { std::this_thread::sleep_until(t); }};
}

void TUnitSim::SetPaced(bool paced)
{
    std::lock_guard lock(mutex_);
    paced_ = paced;
    // Raised once per unit: realTime_ stays true after pacing is turned off, and a refusal is
    // retried on the next SetPaced(true).
    if (paced && !realTime_)
        realTime_ = RaiseToRealTime(thread_);
}

bool TUnitSim::RealTimePriority() const
{
    std::lock_guard lock(mutex_);
    return realTime_;
}

void TUnitSim::SetSendClock(TSendClock clock)
{
    std::lock_guard lock(mutex_);
    sendClock_ = std::move(clock);
}

void TUnitSim::SetEchoDelay(std::chrono::microseconds delay)
{
    std::lock_guard lock(mutex_);
    echoDelay_ = std::max(delay, std::chrono::microseconds(0));
}

std::vector<TReceivedByte> TUnitSim::Received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<TReceivedCommand> TUnitSim::Commands() const
{
    std::lock_guard lock(mutex_);
    return commands_;
}

void TUnitSim::ClearRecord()
{
    std::lock_guard lock(mutex_);
    received_.clear();
    commands_.clear();
}

void TUnitSim::HangUp()
{
    // Joined before the line closes; hungUp_ is what HungUp reports to a polling caller.
    Stop();
    CloseLine();
    std::lock_guard lock(mutex_);
    hungUp_ = true;
}

bool TUnitSim::HungUp() const
{
    std::lock_guard lock(mutex_);
    return hungUp_;
}

void TUnitSim::Run()
{
    char chunk[512];
    // Stop, the wake pipe, or a failed or closed line each just return, leaving the thread
    // joinable.
    while (!stop_ && master_ >= 0) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return;  // the line is gone
        // master_ is checked per byte because a HangUpAt fault in HandleByte closes the line
        // mid-chunk; the rest of the chunk is dropped.
        for (ssize_t i = 0; i < n && master_ >= 0 && !stop_; ++i)
            HandleByte(chunk[i]);
    }
}

void TUnitSim::HandleByte(char c)
{
    // Faults and echo delay are copied under the lock, so a SetFaults from another thread takes
    // effect from the next byte on.
    TUnitFaults faults;
    std::chrono::microseconds echoDelay{0};
    const auto now = Clock::now();
    {
        std::lock_guard lock(mutex_);
        received_.push_back({c, now});
        faults = faults_;
        echoDelay = echoDelay_;
    }
    // position counts from 0 within the current command: in "angle" CR LF the 'a' is 0 and the LF
    // is 6.
    const std::size_t position = pending_.size();
    // The byte is still recorded in received_, but neither buffered nor echoed.
    if (faults.HangUpAt && *faults.HangUpAt == position) {
        CloseLine();
        std::lock_guard lock(mutex_);
        hungUp_ = true;
        return;
    }
    pending_ += c;

    std::string command;
    const bool complete = c == '\n';
    if (complete) {
        // The LF is dropped and one CR before it, if any, so a command ended by LF alone is
        // answered too.
        command = pending_.substr(0, pending_.size() - 1);
        if (!command.empty() && command.back() == '\r')
            command.pop_back();
        pending_.clear();
        std::lock_guard lock(mutex_);
        commands_.push_back({command, now});
    } else if (pending_.size() >= kMaxCommand) {
        pending_.clear();
    }

    if (!faults.NoEcho) {
        // Bytes that arrived together are echoed one delay apart, as a unit
        // that handles one byte at a time would.
        if (echoDelay.count() > 0) {
            pollfd wake{wake_[0], POLLIN, 0};
            // Echoes queue behind the previous one: three bytes read together at t with a 1 ms
            // delay echo at t+1, t+2 and t+3 ms.
            const auto due = std::max(now, lastEcho_) + echoDelay;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
            // poll waits out the whole milliseconds, ending early on Stop; sleep_until covers the
            // fraction duration_cast dropped.
            if (left.count() > 0 && ::poll(&wake, 1, static_cast<int>(left.count())) != 0)
                return;  // stopped meanwhile
            std::this_thread::sleep_until(due);
            lastEcho_ = due;
        }
        char echo = c;
        if (faults.WrongEchoAt && *faults.WrongEchoAt == position)
            echo = static_cast<char>(c ^ 0x20);
        if (!Send(&echo, 1))
            return;
    }
    if (complete)
        Answer(command);
}

void TUnitSim::Answer(const std::string& command)
{
    TSimUnitData data;
    TUnitFaults faults;
    {
        std::lock_guard lock(mutex_);
        data = data_;
        faults = faults_;
    }

    std::string reply = "?\r\n";
    if (command == faults.RefuseCommand) {
        // refused as asked
    } else if (command == "com_check") {
        reply = data.CheckReply + "\r\n";
    } else if (command == "fw_rev") {
        reply = data.Firmware + "\r\n";
    } else if (command == "angle") {
        reply = data.Angle + "\r\n";
    } else {
        // Lists[i] answers kUnitListCommands[i]; the list reply already carries its CR LFs.
        for (std::size_t i = 0; i < kUnitListCommands.size(); ++i) {
            if (command == kUnitListCommands[i])
                reply = data.Lists[i];
        }
    }

    // Reply faults apply in order: NoReply clears, LongReply then substitutes 5000 digits
    // "0123456789..." and CutReplyAfter trims what is left; LongReply with CutReplyAfter 10 sends
    // "0123456789".
    if (faults.ReplyFaultsFor.empty() || faults.ReplyFaultsFor == command) {
        if (faults.NoReply)
            reply.clear();
        if (faults.LongReply) {
            reply.clear();
            for (std::size_t i = 0; i < kLongReplyBytes; ++i)
                reply += static_cast<char>('0' + i % 10);
        }
        if (faults.CutReplyAfter && *faults.CutReplyAfter < reply.size())
            reply.resize(*faults.CutReplyAfter);
        if (!Send(reply.data(), reply.size()))
            return;
        if (faults.HangUpAfterReplyMs) {
            pollfd wake{wake_[0], POLLIN, 0};
            // Waits on the wake pipe instead of sleeping, so Stop during the wait skips the
            // hang-up.
            if (::poll(&wake, 1, *faults.HangUpAfterReplyMs) != 0)
                return;  // stopped meanwhile
            CloseLine();
            std::lock_guard lock(mutex_);
            hungUp_ = true;
        }
        return;
    }
    Send(reply.data(), reply.size());
}

bool TUnitSim::WaitWritable()
{
    // False after kWriteStallMs without room, on Stop, or on an error instead of POLLOUT; the rest
    // of the data is then dropped.
    pollfd fds[2] = {{master_, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
    const int r = ::poll(fds, 2, kWriteStallMs);
    return r > 0 && !fds[1].revents && (fds[0].revents & POLLOUT);
}

bool TUnitSim::Send(const char* data, std::size_t n)
{
    // Paced flag and clock are copied once per reply, so a change mid-reply applies to the next
    // one.
    bool paced = false;
    TSendClock clock;
    {
        std::lock_guard lock(mutex_);
        paced = paced_;
        clock = sendClock_;
    }
    if (!paced)
        return WriteAll(data, n);

    pacer_.Begin(clock.Now(), n);
    Clock::duration behind{};
    std::size_t sent = 0;
    while (sent < n) {
        const Clock::time_point now = clock.Now();
        // due is how many bytes' slots have come by now; when it equals sent, the next byte's slot
        // lies ahead and the thread sleeps until it.
        const std::size_t due = pacer_.DueBy(now);
        if (due == sent) {
            clock.SleepUntil(pacer_.Slot(sent));
            continue;
        }
        // Every byte whose slot has passed goes now: a late wake-up is caught up.
        behind = std::max(behind, now - pacer_.Slot(sent));
        if (!WriteAll(data + sent, due - sent))
            return false;
        sent = due;
    }
    // Said once the bytes have gone, so that saying it delays none of them.
    if (behind > kQuietEndsRead) {
        std::fprintf(stderr,
                     "quadrelix-unit-sim: sending fell %lld ms behind 9600 baud (%zu bytes); a program that takes"
                     " %lld ms of quiet for the end of a reply may have stopped reading early\n",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(behind).count()), n,
                     static_cast<long long>(kQuietEndsRead.count()));
    }
    return true;
}

bool TUnitSim::WriteAll(const char* data, std::size_t n)
{
    std::size_t sent = 0;
    while (sent < n) {
        if (stop_ || master_ < 0)
            return false;
        const ssize_t w = ::write(master_, data + sent, n - sent);
        if (w > 0) {
            sent += static_cast<std::size_t>(w);
        } else if (w < 0 && errno == EAGAIN) {
            if (!WaitWritable())
                return false;
        } else if (!(w < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}
