// The simulated turning unit, driven through the real serial layer: replies,
// faults, the record of what it received, pacing, publishing, the working
// unit's data and the quadrelix-unit-sim program.

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/LinkFixture.h"
#include "UnitSim.h"
#include "WorkingUnit.h"
#include "serial/TCommPort.h"

extern char** environ;

using namespace linktest;

namespace {

// Sends the bytes as the command exchange does: each one, a 4 ms pause, its
// echo. Stops at the first echo that does not come. The echoes gathered stay
// in echoes when an error ends it.
void SendInto(TCommPort& port, const std::string& command, std::string& echoes)
{
    for (char c : command) {
        port.WriteChar(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        char echo = 0;
        // A missing echo ends the send without an error. Callers compare the gathered echoes with
        // the command to see how far it got: with NoEcho, echoes stays "".
        if (!port.ReadChar(echo))
            return;
        echoes += echo;
    }
}

std::string SendCommand(TCommPort& port, const std::string& command)
{
    std::string echoes;
    SendInto(port, command, echoes);
    return echoes;
}

// Everything the unit sends until it pauses for more than 50 ms; what came
// before an error stays in reply.
void ReadInto(TCommPort& port, std::string& reply)
{
    // One byte more than a block, so after a full 1200-byte read the buffer still ends in a zero
    // byte. The catch below relies on that when it reads the buffer as a C string.
    std::vector<char> buffer(1201);
    try {
        // A full block may have more behind it; a shorter one ended at a pause.
        std::uint32_t n = 0;
        // With blocks of 1200 bytes, a 5000-byte reply arrives as four full blocks and then 200
        // bytes, and the loop stops after that last, shorter block.
        do {
            n = port.ReadBlock(buffer.data(), 1200);
            reply.append(buffer.data(), n);
        } while (n == 1200);
    } catch (const ECommError&) {
        // Adds what the buffer holds up to its first zero byte, then rethrows, so the caller keeps
        // both the partial text and the error code.
        reply += buffer.data();
        throw;
    }
}

std::string ReadReply(TCommPort& port)
{
    std::string reply;
    ReadInto(port, reply);
    return reply;
}

// Line i of a reply, counted from 0.
std::string Line(const std::string& text, std::size_t i)
{
    // Each step jumps past the next CR LF. For "a\r\nb\r\nc\r\n" and i = 2, begin goes 0 → 3 → 6,
    // and the result is "c". The text must hold at least i line ends.
    std::size_t begin = 0;
    for (; i > 0; --i)
        begin = text.find("\r\n", begin) + 2;
    return text.substr(begin, text.find("\r\n", begin) - begin);
}

std::size_t LineCount(const std::string& text)
{
    std::size_t n = 0;
    // Counts only CR LF pairs. A bare LF, or text after the last CR LF, adds nothing, so a reply
    // of five lines each ending in CR LF gives 5.
    for (std::size_t pos = 0; (pos = text.find("\r\n", pos)) != std::string::npos; pos += 2)
        ++n;
    return n;
}

// Line counts the sample and the working unit's lists must have, index for index with
// kUnitListCommands.
constexpr std::size_t kListLines[10] = {50, 50, 50, 50, 86, 10, 16, 6, 6, 5};

// Every test gets its own temporary roots and a unit published there as COM1. OpenedPort names no
// port, so tests that use it reach that unit through the port's default name.
class UnitSimTest : public ::testing::Test {
protected:
    void SetUp() override { sim.PublishAs(roots.roots.Links, "COM1"); }

    std::unique_ptr<TCommPort> OpenedPort()
    {
        auto port = std::make_unique<TCommPort>(roots.Map());
        port->OpenPort();
        return port;
    }

    // Each list i answers with the lines i+1 and x followed by i, so list 0 gives "1" and "x0". A
    // reply therefore proves which list it came from.
    static TSimUnitData DistinctData()
    {
        TSimUnitData d;
        d.Firmware = "FW 9.87";
        d.Angle = "-123";
        for (std::size_t i = 0; i < d.Lists.size(); ++i)
            d.Lists[i] = MakeListReply({std::to_string(i + 1), "x" + std::to_string(i)});
        return d;
    }

    // Declared before sim, so sim is destroyed first and its link is removed while the roots still
    // exist.
    TTempRoots roots;
    TUnitSim sim{DistinctData()};
};

TEST_F(UnitSimTest, EchoesEveryByteAndAnswersEachCommandFromItsData)
{
    const TSimUnitData d = DistinctData();
    // The fixed commands come first, including one the unit does not know. Then comes one case per
    // list command, each paired with the list it must return.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"com_check", "COM_OK\r\n"},
        {"fw_rev", "FW 9.87\r\n"},
        {"angle", "-123\r\n"},
        {"no_such_command", "?\r\n"},
    };
    for (std::size_t i = 0; i < kUnitListCommands.size(); ++i)
        cases.emplace_back(kUnitListCommands[i], d.Lists[i]);
    auto port = OpenedPort();
    for (const auto& [command, reply] : cases) {
        SCOPED_TRACE(command);
        // Drops anything left from the previous case, so the echo comparison starts on an empty
        // input.
        port->PurgeInput();
        EXPECT_EQ(SendCommand(*port, command + "\r\n"), command + "\r\n");
        EXPECT_EQ(ReadReply(*port), reply);
    }
    // The record holds each complete command, without its CR LF, in the order it came. The unknown
    // command is recorded too.
    const std::vector<TReceivedCommand> received = sim.Commands();
    ASSERT_EQ(received.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(received[i].Text, cases[i].first);
}

struct FaultCase {
    const char* name;
    TUnitFaults faults;
    std::string command;
    std::string echo;
    std::string reply;
    int errorCode;  // raised while sending or reading (a TCommErrorCode); 0 for none
};

// Builds default faults and lets a captureless lambda, which converts to this function pointer,
// set the fields under test. Each case thus stays one expression.
TUnitFaults Faults(void (*set)(TUnitFaults&))
{
    TUnitFaults f;
    set(f);
    return f;
}

TEST_F(UnitSimTest, InjectsEachFaultOnDemand)
{
    // The long reply expected from the unit: kLongReplyBytes digits cycling through 0 to 9.
    const std::string digits = [] {
        std::string s;
        for (std::size_t i = 0; i < TUnitSim::kLongReplyBytes; ++i)
            s += static_cast<char>('0' + i % 10);
        return s;
    }();
    // WrongEchoAt counts from 0: at 2 the 'g' of angle comes back as 'G', and at 5 the CR comes
    // back as '-'. SendInto does not check echoes, so all seven bytes still go, and the reply
    // follows.
    const FaultCase cases[] = {
        {"no echo", Faults([](TUnitFaults& f) { f.NoEcho = true; }), "angle\r\n", "", "", 0},
        {"wrong echo at byte 2", Faults([](TUnitFaults& f) { f.WrongEchoAt = 2; }), "angle\r\n", "anGle\r\n",
         "-123\r\n", 0},
        {"wrong echo of the CR", Faults([](TUnitFaults& f) { f.WrongEchoAt = 5; }), "angle\r\n", "angle-\n", "-123\r\n",
         0},
        {"refused command", Faults([](TUnitFaults& f) { f.RefuseCommand = "fw_rev"; }), "fw_rev\r\n", "fw_rev\r\n",
         "?\r\n", 0},
        {"refusal hits only its command", Faults([](TUnitFaults& f) { f.RefuseCommand = "fw_rev"; }), "angle\r\n",
         "angle\r\n", "-123\r\n", 0},
        {"reply cut", Faults([](TUnitFaults& f) { f.CutReplyAfter = 3; }), "com_check\r\n", "com_check\r\n", "COM", 0},
        {"no reply", Faults([](TUnitFaults& f) { f.NoReply = true; }), "com_check\r\n", "com_check\r\n", "", 0},
        {"5000 bytes", Faults([](TUnitFaults& f) { f.LongReply = true; }), "angle\r\n", "angle\r\n", digits, 0},
        {"reply fault for another command", Faults([](TUnitFaults& f) {
             // ReplyFaultsFor limits the reply faults to one command, so angle here still answers
             // normally.
             f.ReplyFaultsFor = "lst_errors";
             f.NoReply = true;
         }),
         "angle\r\n", "angle\r\n", "-123\r\n", 0},
        {"reply fault for this command", Faults([](TUnitFaults& f) {
             // Under DistinctData, lst_errors answers "7\r\n", so cutting after 2 bytes leaves
             // "7\r".
             f.ReplyFaultsFor = "lst_errors";
             f.CutReplyAfter = 2;
         }),
         "lst_errors\r\n", "lst_errors\r\n", "7\r", 0},
        {"hang-up at byte 3", Faults([](TUnitFaults& f) { f.HangUpAt = 3; }), "angle\r\n", "ang", "", ceRead},
        {"hang-up after the reply", Faults([](TUnitFaults& f) { f.HangUpAfterReplyMs = 200; }), "angle\r\n",
         "angle\r\n", "-123\r\n", ceRead},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own roots and unit, so one case's faults or hang-up cannot reach the
        // next case, and the fixture's unit stays untouched.
        TTempRoots local;
        TUnitSim unit(DistinctData());
        unit.PublishAs(local.roots.Links, "COM1");
        unit.SetFaults(c.faults);
        TCommPort port(local.Map());
        port.OpenPort();
        std::string echo, reply;
        const int code = CommErrorCode([&] {
            SendInto(port, c.command, echo);
            // The reply is read only when every byte was echoed. A short echo, as with NoEcho or a
            // hang-up at byte 3, leaves reply empty.
            if (echo.size() == c.command.size())
                ReadInto(port, reply);
        });
        EXPECT_EQ(echo, c.echo);
        EXPECT_EQ(reply, c.reply);
        // Once the line has dropped, reading fails instead of waiting.
        int after = code;
        // A hang-up 200 ms after the reply lets the exchange finish cleanly. Up to five more reads
        // then wait for the dropped line to show as ceRead. Cases expecting no error skip the
        // loop.
        for (int i = 0; i < 5 && c.errorCode != 0 && after == 0; ++i) {
            after = CommErrorCode([&] {
                char ch;
                port.ReadChar(ch);
            });
        }
        EXPECT_EQ(after, c.errorCode);
        // HungUp must be true for exactly the cases that expect an error code.
        EXPECT_EQ(unit.HungUp(), c.errorCode != 0);
    }
}

TEST_F(UnitSimTest, RecordsWhatArrivesWithItsTimes)
{
    auto port = OpenedPort();
    // Its echo shows that the unit has taken the byte: the pause starts after it.
    ASSERT_EQ(SendCommand(*port, "c"), "c");
    // Makes the gap between byte 0 and byte 1 of the record at least 40 ms, which is checked
    // below.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    SendCommand(*port, "om_");  // an unfinished command is no command
    EXPECT_TRUE(sim.Commands().empty());
    // Completes "com_check". Reading its reply keeps the COM_OK bytes from mixing with the next
    // echoes.
    SendCommand(*port, "check\r\n");
    ReadReply(*port);
    SendCommand(*port, "angle\r\n");

    const std::vector<TReceivedByte> bytes = sim.Received();
    std::string text;
    for (const TReceivedByte& b : bytes)
        text += b.Byte;
    // Only bytes that arrived from the port are recorded; the unit's echoes and replies are not.
    EXPECT_EQ(text, "com_check\r\nangle\r\n");
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_GE(bytes[1].At - bytes[0].At, std::chrono::milliseconds(40));
    for (std::size_t i = 1; i < bytes.size(); ++i)
        EXPECT_LE(bytes[i - 1].At, bytes[i].At);

    const std::vector<TReceivedCommand> commands = sim.Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].Text, "com_check");
    EXPECT_EQ(commands[1].Text, "angle");
    // In "com_check\r\n" the nine letters take indices 0 to 8, the CR 9 and the LF 10.
    EXPECT_EQ(commands[0].At, bytes[10].At);  // done when its LF arrived

    sim.ClearRecord();
    EXPECT_TRUE(sim.Received().empty());
    EXPECT_TRUE(sim.Commands().empty());
}

TEST_F(UnitSimTest, PacedUnitSendsAtTheByteTimeOf9600Baud)
{
    TSimUnitData d = DistinctData();
    // 98 bytes plus CR LF gives the 100 bytes counted below.
    d.CheckReply = std::string(98, 'k');
    sim.SetData(d);
    sim.SetPaced(true);
    auto port = OpenedPort();
    // The reply starts after the command has gone, so its last byte comes no
    // sooner than 99 byte times of about 1.15 ms later, however late this
    // program reads.
    const auto sent = Clock::now();
    ASSERT_EQ(SendCommand(*port, "com_check\r\n"), "com_check\r\n");
    char c = 0;
    auto last = sent;
    std::size_t count = 0;
    // ReadChar fails once the reply ends, so count covers only the reply, and last is the time its
    // final byte was taken.
    while (port->ReadChar(c)) {
        last = Clock::now();
        ++count;
    }
    EXPECT_EQ(count, 100u);
    // 99 byte times of about 1.15 ms come to roughly 114 ms, so 110 ms leaves a small margin.
    EXPECT_GE(last - sent, std::chrono::milliseconds(110));
}

// A sending clock that never waits: each sleep jumps to its target, and the
// one numbered lateAt wakes late by late. Shared with the unit's thread.
struct TScriptedClock {
    // Guards now and sleeps: the unit's thread calls both functions, while the test reads them
    // afterwards.
    std::mutex mutex;
    Clock::time_point now;
    // Every sleep target in the order asked for. The late one is at index lateAt - 1, because the
    // count is taken after the push.
    std::vector<Clock::time_point> sleeps;
    // Counts from 1. With 0 no sleep is late, since sleeps.size() is at least 1 when compared.
    std::size_t lateAt = 0;
    Clock::duration late{};

    TSendClock Use()
    {
        return {[this] {
                    std::lock_guard lock(mutex);
                    return now;
                },
                [this](Clock::time_point t) {
                    std::lock_guard lock(mutex);
                    sleeps.push_back(t);
                    // A target already passed does not move the clock back. With lateAt 10 and
                    // late 40 ms, the tenth sleep to T leaves now at T + 40 ms.
                    now = std::max(now, t) + (sleeps.size() == lateAt ? late : Clock::duration{});
                }};
    }
};

TEST_F(UnitSimTest, PacedUnitCatchesUpAfterALateWakeUpAndSaysWhenItFellBehind)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds late;
        bool notice;
    };
    const Case cases[] = {
        {"late within the 50 ms of quiet", std::chrono::milliseconds(40), false},
        {"late past the 50 ms of quiet", std::chrono::milliseconds(80), true},
    };
    TSimUnitData d = DistinctData();
    d.CheckReply = std::string(98, 'k');  // 100 bytes with CR LF
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTempRoots local;
        TUnitSim unit(d);
        unit.PublishAs(local.roots.Links, "COM1");
        TUnitFaults quiet;
        quiet.NoEcho = true;  // every paced byte is then the reply's
        unit.SetFaults(quiet);
        TScriptedClock clock;
        clock.now = Clock::now();
        const Clock::time_point start = clock.now;
        // The tenth sleep is the one that wakes late.
        clock.lateAt = 10;
        clock.late = c.late;
        unit.SetSendClock(clock.Use());
        unit.SetPaced(true);
        TCommPort port(local.Map());
        port.OpenPort();

        // Captures the notice the unit prints when it falls behind.
        testing::internal::CaptureStderr();
        // Written without reading echoes: with NoEcho none come.
        for (char ch : std::string("com_check\r\n"))
            port.WriteChar(ch);
        const std::string reply = ReadReply(port);
        // The unit answers in turn: this reply follows any notice of the first.
        for (char ch : std::string("angle\r\n"))
            port.WriteChar(ch);
        const std::string next = ReadReply(port);
        const std::string said = testing::internal::GetCapturedStderr();

        EXPECT_EQ(reply, d.CheckReply + "\r\n");
        EXPECT_EQ(next, "-123\r\n");
        EXPECT_EQ(said.find("fell") != std::string::npos, c.notice) << said;
        if (c.notice) {
            EXPECT_NE(said.find("fell 80 ms behind"), std::string::npos) << said;
        }
        std::lock_guard lock(clock.mutex);
        ASSERT_GE(clock.sleeps.size(), 11u);
        // Fixed slots: after the late wake-up the bytes due went at once, and
        // the reply's last byte kept its slot, 99 byte times from its start.
        const std::size_t late = clock.lateAt - 1;
        // Dividing two durations gives whole byte times, counted from the first byte's slot.
        const auto bytesIn = [&](Clock::time_point t) { return (t - start) / TLinePacer::kByteTime; };
        const auto onSlot = [&](Clock::time_point t) {
            return (t - start) % TLinePacer::kByteTime == Clock::duration{};
        };
        EXPECT_TRUE(onSlot(clock.sleeps[late]) && onSlot(clock.sleeps[late + 1]));
        EXPECT_EQ(bytesIn(clock.sleeps[late]), 10);
        EXPECT_EQ(bytesIn(clock.sleeps[late + 1]), 10 + c.late / TLinePacer::kByteTime + 1);
        // The last byte's target lies exactly 99 byte times after start, so the late wake-up did
        // not shift the slots that came after it.
        const auto lastOfReply =
            std::find(clock.sleeps.begin(), clock.sleeps.end(), start + 99 * TLinePacer::kByteTime);
        EXPECT_NE(lastOfReply, clock.sleeps.end());
    }
}

TEST_F(UnitSimTest, EchoDelayHoldsEachEchoBack)
{
    // Every echo must come at least 15 ms after its byte. The reply that follows is unchanged.
    sim.SetEchoDelay(std::chrono::milliseconds(15));
    auto port = OpenedPort();
    for (char c : std::string("angle\r\n")) {
        const auto sent = Clock::now();
        port->WriteChar(c);
        char echo = 0;
        ASSERT_TRUE(port->ReadChar(echo));
        EXPECT_EQ(echo, c);
        EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(15));
    }
    EXPECT_EQ(ReadReply(*port), "-123\r\n");
}

TEST_F(UnitSimTest, PublishedPortResolvesAndTheLinkGoesWithTheUnit)
{
    const std::string link = roots.roots.Links + "/COM2";
    {
        TUnitSim second;
        // PublishAs returns the link's path, and the link points at the unit's slave device.
        EXPECT_EQ(second.PublishAs(roots.roots.Links, "COM2"), link);
        EXPECT_EQ(std::filesystem::read_symlink(link), second.SlavePath());
        // The port map resolves COM2 to the link, not to the slave device behind it.
        EXPECT_EQ(roots.Map()->DevicePath("COM2"), link);
        EXPECT_TRUE(PortAvailable(*roots.Map(), "COM2"));
        // A name already taken is refused with EEXIST, and the existing link is left as it was.
        try {
            TUnitSim third;
            third.PublishAs(roots.roots.Links, "COM2");
            ADD_FAILURE() << "published over a taken name";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), EEXIST);
        }
        EXPECT_EQ(std::filesystem::read_symlink(link), second.SlavePath());
    }
    // Leaving the scope destroys second, and its link goes with it.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));

    // A link that someone else has put in its place stays.
    TUnitSim fourth;
    fourth.PublishAs(roots.roots.Links, "COM2");
    std::filesystem::remove(link);
    std::filesystem::create_symlink(sim.SlavePath(), link);
    fourth.Unpublish();
    EXPECT_EQ(std::filesystem::read_symlink(link), sim.SlavePath());
}

TEST(UnitData, SampleAndWorkingUnitSendFullLists)
{
    TWorkingUnit unit;
    // The sample data and a freshly made working unit must both send each list with its full line
    // count and a final CR LF.
    for (const TSimUnitData& d : {TSimUnitData::Sample(), unit.Data()}) {
        for (std::size_t i = 0; i < d.Lists.size(); ++i) {
            SCOPED_TRACE(kUnitListCommands[i]);
            EXPECT_EQ(LineCount(d.Lists[i]), kListLines[i]);
            EXPECT_EQ(d.Lists[i].substr(d.Lists[i].size() - 2), "\r\n");
        }
    }
}

TEST(WorkingUnit, SwivelsBetweenItsEndPositionsAndCounts)
{
    TWorkingUnit unit;
    auto counter = [](const TSimUnitData& d, std::size_t line) { return std::stol(Line(d.Lists[9], line)); };
    const long cyclesBefore = counter(unit.Data(), 0);
    int lowest = 0, highest = 0;
    bool sawMoving = false, sawInPosition = false;
    // Stepping 50 ms at a time through four whole cycles must raise the cycle counter by exactly
    // 4.
    const auto cycle = TWorkingUnit::kMoveTime + TWorkingUnit::kHoldTime;
    for (auto t = std::chrono::milliseconds(0); t < cycle * 4; t += std::chrono::milliseconds(50)) {
        unit.Advance(std::chrono::milliseconds(50));
        const TSimUnitData d = unit.Data();
        const int angle = std::stoi(d.Angle);
        lowest = std::min(lowest, angle);
        highest = std::max(highest, angle);
        // The state codes expected are 9 or 10 while moving and 5 when in position.
        const std::string code = Line(d.Lists[8], 4);  // the state
        sawMoving = sawMoving || code == "9" || code == "10";
        sawInPosition = sawInPosition || code == "5";
    }
    // Both end positions must be reached to within 20 of kEndPosition.
    EXPECT_LE(lowest, -TWorkingUnit::kEndPosition + 20);
    EXPECT_GE(highest, TWorkingUnit::kEndPosition - 20);
    EXPECT_TRUE(sawMoving);
    EXPECT_TRUE(sawInPosition);
    EXPECT_EQ(counter(unit.Data(), 0), cyclesBefore + 4);

    // Some stop angles lie below the target.
    EXPECT_NE(unit.Data().Lists[0].find('-'), std::string::npos);
}

// The program beside this test program in the build tree.
std::optional<std::string> SimProgram()
{
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path program = self.parent_path().parent_path() / "sim" / "quadrelix-unit-sim";
    if (!std::filesystem::exists(program))
        return std::nullopt;
    return program.string();
}

// Owns one started simulator process and the read end of a pipe carrying its standard output.
class SimProgramRun {
public:
    // Standard error goes to errPath when one is given.
    SimProgramRun(const std::string& program, const std::vector<std::string>& args, const std::string& errPath = "")
    {
        int out[2];
        // O_CLOEXEC keeps both pipe ends out of the child. Only the dup2 onto standard output
        // reaches it, and the dup2 copy does not keep the flag.
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe2");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // Without errPath, the child writes to this program's standard error.
        if (!errPath.empty())
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        // argv[0] is the program path. posix_spawn takes non-const pointers, and these strings
        // outlive the call.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
        if (rc != 0)
            throw std::system_error(rc, std::generic_category(), "posix_spawn");
    }
    ~SimProgramRun()
    {
        // pid_ is positive only while the child has not been reaped. Killing and then waiting
        // leaves no zombie behind.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
    }
    // The first line the program prints, or "" when none comes in time.
    std::string FirstLine() const
    {
        // Reads one byte at a time, so nothing past the newline is consumed and the next call
        // returns the next line. End of file or a read error ends the line early; a child that
        // exits silently gives "".
        std::string line;
        const auto start = Clock::now();
        while (MsSince(start) < 10000) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (::read(out_, &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        return line;
    }
    // The exit status after sig; -1 when the program does not end in time.
    int StopWith(int sig)
    {
        ::kill(pid_, sig);
        return Wait();
    }
    int Wait()
    {
        const auto start = Clock::now();
        while (MsSince(start) < 10000) {
            int status = 0;
            // WNOHANG lets the loop give up after 10 s, polling every 10 ms.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // A normal exit gives its code; a signal gives 128 plus its number, so SIGKILL
                // gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

TEST(UnitSimProgram, PublishesAPlausibleUnitAndRemovesItsLinkWhenStopped)
{
    const std::optional<std::string> program = SimProgram();
    if (!program)
        GTEST_SKIP() << "quadrelix-unit-sim is not built";
    TTempRoots roots;
    TUnitSim holder;  // COM1 is taken: the program must take the next number
    holder.PublishAs(roots.roots.Links, "COM1");

    // Both signals must end the program with status 0 and remove its link.
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        SimProgramRun run(*program, {"--links", roots.roots.Links});
        // The program prints the name of the port it took as its first line.
        ASSERT_EQ(run.FirstLine(), "COM2");
        const std::string link = roots.roots.Links + "/COM2";
        ASSERT_TRUE(std::filesystem::is_symlink(link));

        TCommPort port(roots.Map());
        port.SetPortName("COM2");
        port.OpenPort();
        EXPECT_EQ(SendCommand(port, "com_check\r\n"), "com_check\r\n");
        EXPECT_EQ(ReadReply(port), "COM_OK\r\n");
        SendCommand(port, "lst_diagnosis\r\n");
        // lst_diagnosis answers with five lines.
        EXPECT_EQ(LineCount(ReadReply(port)), 5u);
        port.ClosePort();

        EXPECT_EQ(run.StopWith(sig), 0);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    }
}

// Many units: each on a port of its own, each with data of its own, and all
// links gone when the program ends.
TEST(UnitSimProgram, CountPublishesUnitsWithDataOfTheirOwn)
{
    const std::optional<std::string> program = SimProgram();
    if (!program)
        GTEST_SKIP() << "quadrelix-unit-sim is not built";
    TTempRoots roots;
    TUnitSim holder;  // the units go around a taken number
    holder.PublishAs(roots.roots.Links, "COM2");

    SimProgramRun run(*program, {"--links", roots.roots.Links, "--count", "3", "--seed", "7"});
    const std::vector<std::string> names = {run.FirstLine(), run.FirstLine(), run.FirstLine()};
    // With COM2 taken, the three units take the next free numbers in turn.
    ASSERT_EQ(names, (std::vector<std::string>{"COM1", "COM3", "COM4"}));
    std::vector<std::string> stopAngles;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        TCommPort port(roots.Map());
        port.SetPortName(name);
        port.OpenPort();
        SendCommand(port, std::string(kUnitListCommands[0]) + "\r\n");
        stopAngles.push_back(ReadReply(port));
        EXPECT_EQ(LineCount(stopAngles.back()), 50u);
        port.ClosePort();
    }
    // All three units run under one seed, yet each must send stop angles of its own.
    EXPECT_NE(stopAngles[0], stopAngles[1]);
    EXPECT_NE(stopAngles[1], stopAngles[2]);
    EXPECT_NE(stopAngles[0], stopAngles[2]);
    EXPECT_EQ(run.StopWith(SIGTERM), 0);
    for (const std::string& name : names)
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(roots.roots.Links + "/" + name))) << name;
    // The holder's link, which the units went around, is left pointing at the holder.
    EXPECT_EQ(std::filesystem::read_symlink(roots.roots.Links + "/COM2"), holder.SlavePath());
}

// Bad usage exits 2 with one line that names the fault and points to --help;
// -h is the help.
TEST(UnitSimProgram, BadUsageSaysWhatIsWrong)
{
    const std::optional<std::string> program = SimProgram();
    if (!program)
        GTEST_SKIP() << "quadrelix-unit-sim is not built";
    TTempRoots roots;
    // Each bad run truncates this file, so it holds only that run's message.
    const std::string err = roots.dir.Path() + "/err";
    const struct {
        std::vector<std::string> Args;
        const char* Says;
    } cases[] = {
        {{"--count=0"}, "--count: takes a whole number from 1 to 256, not \"0\""},
        {{"--paced", "--paced"}, "--paced is given twice"},
        {{"--verbose"}, "unknown option --verbose"},
        {{"--echo-delay", "1e2"}, "--echo-delay: takes milliseconds from 0 to 1000, not \"1e2\""},
        {{"--port"}, "--port needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Says);
        std::vector<std::string> all = {"--links", roots.roots.Links};
        all.insert(all.end(), c.Args.begin(), c.Args.end());
        SimProgramRun bad(*program, all, err);
        EXPECT_EQ(bad.Wait(), 2);
        std::ifstream in(err);
        std::string first;
        std::getline(in, first);
        EXPECT_EQ(first, std::string("quadrelix-unit-sim: ") + c.Says + "; see \"quadrelix-unit-sim --help\"");
        EXPECT_FALSE(std::getline(in, first)) << "more than one line: " << first;
    }
    SimProgramRun help(*program, {"-h"});
    // rfind(..., 0) == 0 tests that the line starts with the usage prefix.
    EXPECT_EQ(help.FirstLine().rfind("usage: quadrelix-unit-sim", 0), 0u);
    EXPECT_EQ(help.Wait(), 0);
}

TEST(UnitSimProgram, CountRefusesWhatItCannotTakeAndLeavesNoLinks)
{
    const std::optional<std::string> program = SimProgram();
    if (!program)
        GTEST_SKIP() << "quadrelix-unit-sim is not built";
    TTempRoots roots;
    // Each of these must exit with 2: a count of 0, 257 or x, and a negative seed.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--count", "0"}, {"--count", "257"}, {"--count", "x"}, {"--count", "2", "--seed", "-1"}}) {
        SCOPED_TRACE(args[1]);
        std::vector<std::string> all = {"--links", roots.roots.Links};
        all.insert(all.end(), args.begin(), args.end());
        SimProgramRun bad(*program, all);
        EXPECT_EQ(bad.Wait(), 2);
    }
    // From --port on, every number must be free: COM6 is taken, so the run
    // fails and the links it made for COM4 and COM5 go again.
    TUnitSim holder;
    holder.PublishAs(roots.roots.Links, "COM6");
    // Four units from port 4 need COM4 to COM7, and COM6 is taken.
    SimProgramRun run(*program, {"--links", roots.roots.Links, "--count", "4", "--port", "4"});
    EXPECT_EQ(run.Wait(), 1);
    // The program printed nothing before it failed, so the pipe is at end of file.
    EXPECT_EQ(run.FirstLine(), "");
    // Each name is checked by prefix, so no entry of any kind starting with COM4 or COM5 may
    // remain.
    for (const auto& entry : std::filesystem::directory_iterator(roots.roots.Links)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.rfind("COM4", 0) != 0 && name.rfind("COM5", 0) != 0) << name;
    }
    EXPECT_EQ(std::filesystem::read_symlink(roots.roots.Links + "/COM6"), holder.SlavePath());
}

TEST(UnitSimProgram, RefusesATakenPortAndAnUntrustedDirectory)
{
    const std::optional<std::string> program = SimProgram();
    if (!program)
        GTEST_SKIP() << "quadrelix-unit-sim is not built";
    TTempRoots roots;
    TUnitSim holder;
    holder.PublishAs(roots.roots.Links, "COM3");
    {
        // A number taken by a live unit is refused with exit status 1.
        SimProgramRun run(*program, {"--links", roots.roots.Links, "--port", "3"});
        EXPECT_EQ(run.Wait(), 1);
    }
    EXPECT_EQ(std::filesystem::read_symlink(roots.roots.Links + "/COM3"), holder.SlavePath());

    // A stale link from a killed simulator is replaced.
    std::filesystem::create_symlink(roots.dir.Path() + "/gone", roots.roots.Links + "/COM4");
    {
        SimProgramRun run(*program, {"--links", roots.roots.Links, "--port", "4"});
        EXPECT_EQ(run.FirstLine(), "COM4");
        EXPECT_TRUE(PortAvailable(*roots.Map(), "COM4"));
        EXPECT_EQ(run.StopWith(SIGINT), 0);
    }

    // An echo delay it cannot take is a usage error.
    for (const char* delay : {"x", "-1", "1001", ""}) {
        SCOPED_TRACE(delay);
        SimProgramRun bad(*program, {"--links", roots.roots.Links, "--echo-delay", delay});
        EXPECT_EQ(bad.Wait(), 2);
    }
    {
        SimProgramRun run(*program, {"--links", roots.roots.Links, "--port", "5", "--echo-delay", "2.5"});
        EXPECT_EQ(run.FirstLine(), "COM5");
        EXPECT_EQ(run.StopWith(SIGINT), 0);
    }

    ::chmod(roots.roots.Links.c_str(), 0777);
    SimProgramRun run(*program, {"--links", roots.roots.Links});
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_EQ(run.FirstLine(), "");
}

}  // namespace

// --age: a worn unit's lists show the wear the health rules look for.
TEST(WorkingUnit, AgedUnitShowsItsWear)
{
    // Mean and sample standard deviation, with n - 1, over a list's lines.
    const auto stats = [](const std::string& list) {
        double sum = 0, squares = 0;
        const std::size_t n = LineCount(list);
        for (std::size_t i = 0; i < n; ++i)
            sum += std::stod(Line(list, i));
        const double mean = sum / static_cast<double>(n);
        for (std::size_t i = 0; i < n; ++i)
            squares += (std::stod(Line(list, i)) - mean) * (std::stod(Line(list, i)) - mean);
        return std::pair{mean, std::sqrt(squares / static_cast<double>(n - 1))};
    };
    // The two units share the first argument and differ only in the second, 0 against 20.
    const TSimUnitData fresh = TWorkingUnit(1, 0).Data();
    const TSimUnitData worn = TWorkingUnit(1, 20).Data();
    // Tenths of a degree: +0.2 degrees per read-out of wear, and 5 % more scatter.
    EXPECT_NEAR(stats(worn.Lists[0]).first - stats(fresh.Lists[0]).first, 40, 12);
    // The worn unit's scatter must exceed 1.5 times the fresh unit's.
    EXPECT_GT(stats(worn.Lists[0]).second, 1.5 * stats(fresh.Lists[0]).second);
    EXPECT_NEAR(stats(worn.Lists[1]).first - stats(fresh.Lists[1]).first, 60, 15);  // brake +0.3 per read-out
    // Its counters hold the cycles it went through, and it overran more often.
    const auto counter = [](const TSimUnitData& d, std::size_t line) { return std::stol(Line(d.Lists[9], line)); };
    EXPECT_EQ(counter(worn, 0) - counter(fresh, 0), 20L * TWorkingUnit::kCyclesPerReadout);
    // Compares overruns per cycle without dividing. The worn unit's ratio must exceed twice the
    // fresh one's, and the counts stay whole numbers.
    EXPECT_GT(counter(worn, 1) * counter(fresh, 0), 2 * counter(fresh, 1) * counter(worn, 0));
}
