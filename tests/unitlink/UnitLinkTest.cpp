// The link to the unit without any window: the open, the echo-checked
// exchange, the connection check, the upload into a record and one angle
// reading, against the simulated unit through the real serial layer on a
// pseudo-terminal.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TempPortRoots.h"
#include "UnitSim.h"
#include "serial/TCommPort.h"
#include "unit/UnitLink.h"
#include "unit/UnitWaits.h"
#include "unit/UploadSteps.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Member declaration order is construction order: ports_ comes before port_, which reads
// ports_.Map(), and port_ and waits_ come before link_, which holds both. Reordering them would
// hand the link members that are not yet built. Each test gets a fresh simulated unit published as
// COM1.
class UnitLink : public ::testing::Test {
protected:
    UnitLink()
    {
        unit_.PublishAs(ports_.roots.Links, "COM1");
        SetUnitLineSettings(port_);
    }
    // Close runs however a test ends, including after a failed ASSERT, so no test leaves the
    // pseudo-terminal held open for the next one.
    ~UnitLink() override { link_.Close(); }

    // A failed ASSERT_FALSE here returns only from Open, not from the calling test, so later
    // checks in the test still run against a closed port.
    void Open()
    {
        // A TLinkResult tests false on success. Reason is streamed only when the assertion fails,
        // so failed-> is read only when a result is present.
        const TLinkResult failed = link_.Open("COM1", dcb_);
        ASSERT_FALSE(failed) << failed->Reason;
    }
    // Joins the bytes the simulated unit received, in arrival order, so a test can compare the
    // whole traffic with one string.
    std::string Received() const
    {
        std::string text;
        for (const TReceivedByte& b : unit_.Received())
            text += b.Byte;
        return text;
    }

    TTempRoots ports_;
    TUnitSim unit_;
    TCommPort port_{ports_.Map()};
    std::vector<unsigned> waits_;
    // Records each wait the link asks for and then really sleeps for it. Tests can compare the
    // sequence with the UnitWaits table while the line timing stays real.
    TUnitLink link_{port_, [this](unsigned ms) {
                        waits_.push_back(ms);
                        std::this_thread::sleep_for(Ms(ms));
                    }};
    TDcb dcb_;
};

// Opening costs exactly two waits, DtrRtsOnMs and then RtsOffMs. It leaves the caller's dcb_ at
// 9600 baud, 8 data bits, even parity and one stop bit, with DTR enabled and RTS disabled.
TEST_F(UnitLink, OpenRunsTheModemLineSequenceAndLeavesDtrOnRtsOff)
{
    Open();
    EXPECT_TRUE(port_.IsOpen());
    EXPECT_EQ(waits_, (std::vector<unsigned>{UnitWaits.DtrRtsOnMs, UnitWaits.RtsOffMs}));
    EXPECT_EQ(dcb_.fDtrControl, TDcb::DTR_CONTROL_ENABLE);
    EXPECT_EQ(dcb_.fRtsControl, TDcb::RTS_CONTROL_DISABLE);
    EXPECT_EQ(dcb_.BaudRate, 9600u);
    EXPECT_EQ(dcb_.ByteSize, 8);
    EXPECT_EQ(dcb_.Parity, TDcb::EVENPARITY);
    EXPECT_EQ(dcb_.StopBits, TDcb::ONESTOPBIT);
}

TEST_F(UnitLink, PortsThatCannotBeOpenedSayWhy)
{
    // Renaming an open port fails and keeps it open under its name.
    Open();
    // The link is already open on COM1, so this call fails with CannotOpenPort and leaves the open
    // port and its name untouched.
    TLinkResult failed = link_.Open("COM2", dcb_);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->Kind, TUnitErrorKind::CannotOpenPort);
    EXPECT_NE(failed->Reason, "");
    EXPECT_TRUE(port_.IsOpen());
    EXPECT_EQ(port_.PortName(), "COM1");
    link_.Close();

    // No unit is published as COM2 in this fixture, and the empty name matches no port. Both fail
    // at the system level, so SystemError is nonzero and the port stays closed.
    for (const char* name : {"COM2", ""}) {
        SCOPED_TRACE(name);
        failed = link_.Open(name, dcb_);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->Kind, TUnitErrorKind::CannotOpenPort);
        EXPECT_NE(failed->SystemError, 0u);
        EXPECT_NE(failed->Reason, "") << "the operator is told why";
        EXPECT_FALSE(port_.IsOpen());
    }
}

TEST_F(UnitLink, ShortRepliesAsTheUnitSendsThem)
{
    struct Case {
        const char* name;
        TUnitFaults faults;
        std::string firmware;
        bool ok;
        std::string reply;
    };
    TUnitFaults wrongEchoAtCr;
    wrongEchoAtCr.WrongEchoAt = 6;  // "fw_rev\r\n": the CR
    TUnitFaults wrongEchoFirst;
    wrongEchoFirst.WrongEchoAt = 0;
    TUnitFaults noEcho;
    noEcho.NoEcho = true;
    TUnitFaults refused;
    refused.RefuseCommand = "fw_rev";
    TUnitFaults silent;
    silent.NoReply = true;
    // The reply to a 120-character firmware string is expected as its first 99 characters only.
    const std::string long120(120, 'x');
    const Case cases[] = {
        {"plain reply", {}, "TU-200 V2.14", true, "TU-200 V2.14"},
        {"reply with a point", {}, "12.5", true, "12.5"},
        {"wrong echo of the CR is accepted", wrongEchoAtCr, "R1", true, "R1"},
        {"wrong echo on the first byte", wrongEchoFirst, "R1", false, "?"},
        {"no echo at all", noEcho, "R1", false, "?"},
        {"refusal", refused, "R1", false, "?"},
        {"no reply counts as an empty answer", silent, "R1", true, ""},
        {"120 characters give the first 99", {}, long120, true, std::string(99, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Data and faults are set before each Open. Every case opens and closes the port again, so
        // faults from one case cannot reach the next.
        TSimUnitData data = TSimUnitData::Sample();
        data.Firmware = c.firmware;
        unit_.SetData(data);
        unit_.SetFaults(c.faults);
        Open();
        // The same array holds the command on entry and the reply on return. On any failed case it
        // ends as "?".
        char buffer[ShortReplySize] = "fw_rev\r\n";
        const auto start = Clock::now();
        const TLinkResult failed = link_.Exchange(buffer);
        EXPECT_EQ(!failed, c.ok);
        EXPECT_EQ(std::string(buffer), c.reply);
        if (failed) {
            EXPECT_EQ(failed->Kind, TUnitErrorKind::UploadError);
            // Failure reasons start with the port name, here "COM1: ".
            EXPECT_NE(failed->Reason.find("COM1: "), std::string::npos) << failed->Reason;
        }
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "an exchange must never wait without bound";
        EXPECT_TRUE(port_.IsOpen()) << "the exchange leaves the port as it found it";
        link_.Close();
    }
}

TEST_F(UnitLink, WrongEchoBeforeTheLineEndFailsButNotOnIt)
{
    // "com_check\r\n" has 11 bytes: positions 9 and 10 are CR and LF. A
    // failed exchange leaves half a command in the unit, so the accepted
    // cases go first.
    for (std::size_t at : {10u, 9u, 8u, 3u, 0u}) {
        SCOPED_TRACE(at);
        TUnitFaults faults;
        faults.WrongEchoAt = at;
        unit_.SetFaults(faults);
        Open();
        char buffer[ShortReplySize] = "com_check\r\n";
        const TLinkResult failed = link_.Exchange(buffer);
        // Positions 10 (LF) and 9 (CR) are accepted and give "COM_OK". Position 8, the last 'k' of
        // the command, already fails. So at=9 succeeds and at=8 ends with "?".
        EXPECT_EQ(bool(failed), at < 9);
        EXPECT_STREQ(buffer, at < 9 ? "?" : "COM_OK");
        link_.Close();
    }
}

TEST_F(UnitLink, TheWaitsOfAnExchangeComeFromTheTable)
{
    // Clearing after Open drops the two modem-line waits, so only the exchange's own waits are
    // compared.
    Open();
    waits_.clear();
    char buffer[ListReplySize] = "angle\r\n";
    ASSERT_FALSE(link_.Exchange(buffer));
    // "angle\r\n" is 7 bytes, so there are 7 per-byte waits, then one ShortReplyMs wait for the
    // reply. "lst_inputs\r\n" below is 12 bytes, so 12 per-byte waits and then ListReplyMs.
    std::vector<unsigned> expected(7, UnitWaits.PerByteMs);
    expected.push_back(UnitWaits.ShortReplyMs);
    EXPECT_EQ(waits_, expected);

    waits_.clear();
    std::strcpy(buffer, "lst_inputs\r\n");
    ASSERT_FALSE(link_.ExchangeList(buffer));
    expected.assign(12, UnitWaits.PerByteMs);
    expected.push_back(UnitWaits.ListReplyMs);
    EXPECT_EQ(waits_, expected);
}

TEST_F(UnitLink, TheLfAfterAShortReplyIsPurgedByTheNextExchange)
{
    TSimUnitData data = TSimUnitData::Sample();
    data.Angle = "12.5";
    unit_.SetData(data);
    Open();
    char first[ShortReplySize] = "angle\r\n";
    // The unit's line end after "12.5" is still pending when the first exchange returns. The
    // second reply only matches "TU-200 V2.14" if that leftover LF is dropped before the next
    // command.
    ASSERT_FALSE(link_.Exchange(first));
    EXPECT_STREQ(first, "12.5");
    char second[ShortReplySize] = "fw_rev\r\n";
    ASSERT_FALSE(link_.Exchange(second));
    EXPECT_STREQ(second, "TU-200 V2.14");
}

TEST_F(UnitLink, ListRepliesArriveWholeAndTerminated)
{
    TSimUnitData data = TSimUnitData::Sample();
    std::string full;
    // "123\r\n" is 5 bytes, and 240 copies fill 1200 bytes exactly, so the resize cuts nothing.
    // The list ends on a whole line.
    while (full.size() < 1200)
        full += "123\r\n";
    full.resize(1200);
    data.Lists[0] = full;
    unit_.SetData(data);
    Open();

    static char buffer[ListReplySize + 16];
    // Filling the buffer with '#' beyond the command means that an unwritten terminator would show
    // as a '#' at index 1200 and a longer strlen.
    std::memset(buffer, '#', sizeof buffer);
    std::strcpy(buffer, "lst_stop_angles_frw\r\n");
    ASSERT_FALSE(link_.ExchangeList(buffer));
    EXPECT_EQ(std::strlen(buffer), 1200u);
    EXPECT_EQ(std::string(buffer, 1200), full);
    EXPECT_EQ(buffer[1200], '\0');

    // The second, shorter list reuses the buffer that held the 1200-byte reply. The exact match
    // shows it is terminated right after its own bytes.
    std::strcpy(buffer, "lst_inputs\r\n");
    ASSERT_FALSE(link_.ExchangeList(buffer));
    EXPECT_STREQ(buffer, "1\r\n0\r\n0\r\n0\r\n1\r\n0\r\n");
}

TEST_F(UnitLink, AClosedPortFailsWithTheCauseAndSendsNothing)
{
    // No Open was called. Both exchange kinds must fail without writing anything, so the unit's
    // received record stays empty.
    ASSERT_FALSE(port_.IsOpen());
    char buffer[ShortReplySize] = "angle\r\n";
    TLinkResult failed = link_.Exchange(buffer);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->Kind, TUnitErrorKind::UploadError);
    EXPECT_NE(failed->Reason, "");
    char list[ListReplySize] = "lst_inputs\r\n";
    EXPECT_TRUE(link_.ExchangeList(list));
    EXPECT_TRUE(unit_.Received().empty());
}

TEST_F(UnitLink, ConnectionCheckLooksForComOkAnywhereWithExactCase)
{
    struct Case {
        const char* reply;
        bool found;
    };
    // COM_OK counts anywhere in the reply, but only in upper case. An empty reply is not found.
    const Case cases[] = {{"COM_OK", true}, {"xxCOM_OKyy", true}, {"com_ok", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        TSimUnitData data = TSimUnitData::Sample();
        data.CheckReply = c.reply;
        unit_.SetData(data);
        Open();
        const TLinkResult failed = link_.CheckConnection();
        EXPECT_EQ(!failed, c.found);
        if (failed) {
            EXPECT_EQ(failed->Kind, TUnitErrorKind::CommunicationFailed) << "the unit answered, but not COM_OK";
        }
        // CheckConnection keeps the port open only when COM_OK was found and closes it on every
        // failure.
        EXPECT_EQ(port_.IsOpen(), c.found) << "open on success, closed otherwise";
        link_.Close();
    }
}

TEST_F(UnitLink, MisbehavingUnitsFailTheCheckWithAClosedPortInBoundedTime)
{
    struct Case {
        const char* name;
        TUnitFaults faults;
        // Faults in the exchange itself (garbage echo, no echo, hang-up) give UploadError. A
        // silent, flooding or cut-off reply gives CommunicationFailed.
        TUnitErrorKind kind;  // UploadError: the exchange itself failed
    };
    TUnitFaults garbage;
    garbage.WrongEchoAt = 2;
    TUnitFaults silent;
    silent.NoReply = true;
    TUnitFaults noEcho;
    noEcho.NoEcho = true;
    TUnitFaults flood;
    flood.LongReply = true;
    TUnitFaults hangUp;
    hangUp.HangUpAt = 4;
    TUnitFaults cut;
    cut.CutReplyAfter = 3;
    using K = TUnitErrorKind;
    // The hang-up case is last because the simulated line stays gone after it. The loop leaves as
    // soon as the unit reports HungUp.
    const Case cases[] = {
        {"echoes garbage", garbage, K::UploadError}, {"never answers", silent, K::CommunicationFailed},
        {"no echo", noEcho, K::UploadError},         {"5000 bytes", flood, K::CommunicationFailed},
        {"cut reply", cut, K::CommunicationFailed},  {"hangs up mid-exchange", hangUp, K::UploadError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unit_.SetFaults(c.faults);
        Open();
        const auto start = Clock::now();
        const TLinkResult failed = link_.CheckConnection();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->Kind, c.kind) << failed->Reason;
        EXPECT_FALSE(port_.IsOpen());
        if (unit_.HungUp())
            break;  // the last case: the line is gone
    }
}

TEST_F(UnitLink, OneAngleReadingOpensAsksAndClosesAgain)
{
    struct Case {
        const char* reply;
        double degrees;
    };
    // The reply is read as tenths of a degree. "1234" gives 123.4, "-5" gives -0.5, an empty reply
    // gives 0, and "  17xyz" gives 1.7, with leading spaces skipped and trailing text ignored.
    const Case cases[] = {{"1234", 123.4}, {"-5", -0.5}, {"", 0.0}, {"  17xyz", 1.7}};
    // The link has been opened and closed once, so each ReadAngle below starts from a closed port
    // and must open it itself.
    Open();
    link_.Close();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        TSimUnitData data = TSimUnitData::Sample();
        data.Angle = c.reply;
        unit_.SetData(data);
        // The record is cleared before each reading, so Received() shows only that reading's
        // traffic.
        unit_.ClearRecord();
        double degrees = 99;
        const TLinkResult failed = link_.ReadAngle(degrees);
        ASSERT_FALSE(failed) << failed->Reason;
        EXPECT_DOUBLE_EQ(degrees, c.degrees);
        EXPECT_FALSE(port_.IsOpen());
        EXPECT_EQ(Received(), "angle\r\n") << "no modem-line sequence, no check";
    }

    TUnitFaults refused;
    refused.RefuseCommand = "angle";
    unit_.SetFaults(refused);
    double degrees = 99;
    TLinkResult failed = link_.ReadAngle(degrees);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->Kind, TUnitErrorKind::UploadError);
    // On a refusal the output argument keeps the caller's 99.
    EXPECT_EQ(degrees, 99) << "a refusal is no angle";
    EXPECT_FALSE(port_.IsOpen());

    // With the device unpublished, ReadAngle fails while opening, before any command is sent.
    unit_.Unpublish();
    failed = link_.ReadAngle(degrees);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->Kind, TUnitErrorKind::CannotOpenPort) << "the device went away";
    EXPECT_NE(failed->Reason, "");
}

// The upload's commands as the unit received them.
std::vector<std::string> UploadCommands()
{
    // This is the order the unit must see: the connection check, the firmware query, and then
    // every list step in table order.
    std::vector<std::string> commands = {StepName(kCheckCommand), StepName(kFirmwareCommand)};
    for (const TUploadListStep& step : UploadListSteps())
        commands.push_back(StepName(step.Command));
    return commands;
}

struct TProgressStep {
    int Percent;
    std::string Step;
    // The defaulted comparison lets whole progress sequences be compared with EXPECT_EQ.
    bool operator==(const TProgressStep&) const = default;
};

class UnitUpload : public UnitLink {
protected:
    // The record is cleared after Open, so Commands() holds only what the upload sent.
    TLinkResult Upload()
    {
        Open();
        unit_.ClearRecord();
        return link_.Upload(
            data_,
            [this](int percent, const std::string& step) {
                progress_.push_back({percent, step});
            },
            ",");
    }
    std::vector<std::string> Commands() const
    {
        std::vector<std::string> texts;
        for (const TReceivedCommand& c : unit_.Commands())
            texts.push_back(c.Text);
        return texts;
    }

    TUnitData data_;
    std::vector<TProgressStep> progress_;
};

TEST_F(UnitUpload, FillsTheRecordInOrderWithThePausesAndClosesThePort)
{
    const TLinkResult failed = Upload();
    ASSERT_FALSE(failed) << failed->Reason;
    EXPECT_FALSE(port_.IsOpen());
    EXPECT_EQ(Commands(), UploadCommands());

    // Each progress report names the step about to run. The firmware report already names the
    // first list, and the final report is 100 with an empty name.
    std::vector<TProgressStep> expected = {{kFirmwareProgress, "lst_stop_angles_frw"}};
    for (const TUploadListStep& step : UploadListSteps())
        expected.push_back({step.Progress, UploadStepAt(step.Progress)});
    EXPECT_EQ(progress_, expected);
    EXPECT_EQ(progress_.back(), (TProgressStep{100, ""}));

    // The record holds what the unit sent, and says it was reached.
    EXPECT_EQ(data_.edtFirmwareRev, "TU-200 V2.14");
    // These values come from TSimUnitData::Sample(). StopFrw()[1] = -0.6 matches the row formula
    // in the early-end test.
    EXPECT_DOUBLE_EQ(data_.StopFrw()[1], -0.6);
    EXPECT_DOUBLE_EQ(data_.BrakeBkw()[0], 9.0);
    EXPECT_EQ(data_.CycleCounts[21], 63);
    EXPECT_TRUE(data_.Reached.Texts.all());
    EXPECT_TRUE(data_.Reached.Lamps.all());
    EXPECT_TRUE(data_.Reached.Slots.all());
    for (const auto& list : data_.Reached.Angles)
        EXPECT_TRUE(list.all());

    // The pauses of the table: one before the check, one after each list
    // that needs it; each command byte and each reply has its own wait.
    std::size_t pauses = 0;
    // Every recorded wait of UploadPauseMs is counted as a pause, whatever step asked for it.
    for (unsigned ms : waits_)
        pauses += ms == UnitWaits.UploadPauseMs;
    std::size_t pausedLists = 0;
    for (const TUploadListStep& step : UploadListSteps())
        pausedLists += step.PauseAfter;
    EXPECT_EQ(pauses, 1 + pausedLists);
    // A list's gap to the next command is the wait before its reply, the
    // read, and the pause if it has one.
    const auto commands = unit_.Commands();
    ASSERT_EQ(commands.size(), 2 + UploadListSteps().size());
    // Commands 0 and 1 are the check and the firmware query, so list i is command i+2. The last
    // list is skipped because no command follows it.
    for (std::size_t i = 0; i + 1 < UploadListSteps().size(); ++i) {
        const TUploadListStep& step = UploadListSteps()[i];
        SCOPED_TRACE(step.Command);
        const auto gap = std::chrono::duration_cast<Ms>(commands[i + 3].At - commands[i + 2].At);
        EXPECT_GE(gap, Ms(UnitWaits.ListReplyMs + (step.PauseAfter ? UnitWaits.UploadPauseMs : 0)));
    }
}

TEST_F(UnitUpload, EarlyEndsSayWhatFailedAndKeepWhatWasDecoded)
{
    struct Case {
        const char* name;
        TUnitFaults faults;
        TUnitErrorKind kind;
        int progress;  // the last progress reported, -1 for none
        std::size_t commands;
        bool firmwareReached;
        int stopAnglesReached;
    };
    TUnitFaults silent;
    silent.NoEcho = true;
    silent.NoReply = true;
    TUnitFaults wrongCheck;
    wrongCheck.ReplyFaultsFor = "com_check";
    wrongCheck.CutReplyAfter = 3;  // "COM" without "_OK"
    TUnitFaults refusedFirmware;
    refusedFirmware.RefuseCommand = "fw_rev";
    TUnitFaults cutList;
    cutList.ReplyFaultsFor = "lst_stop_angles_frw";
    cutList.CutReplyAfter = 40;  // eleven whole lines and the "3" that begins the twelfth
    TUnitFaults refusedErrors;
    refusedErrors.RefuseCommand = "lst_errors";
    using K = TUnitErrorKind;
    const Case cases[] = {
        {"unit switched off", silent, K::CommunicationFailed, -1, 0, false, 0},
        {"no COM_OK", wrongCheck, K::CommunicationFailed, -1, 1, false, 0},
        {"firmware refused", refusedFirmware, K::UploadError, -1, 2, false, 0},
        {"first list cut short", cutList, K::UploadError, 3, 3, true, 12},
        {"errors refused", refusedErrors, K::UploadError, 60, 9, true, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data_ = {};
        progress_.clear();
        unit_.SetFaults(c.faults);
        const TLinkResult failed = Upload();
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->Kind, c.kind) << failed->Reason;
        EXPECT_NE(failed->Reason, "");
        // The last reported percent shows how far the upload got. -1 means the failure came before
        // any report.
        EXPECT_EQ(progress_.empty() ? -1 : progress_.back().Percent, c.progress);
        EXPECT_FALSE(port_.IsOpen());
        EXPECT_EQ(unit_.Commands().size(), c.commands);
        // Bit 12 of the reached texts is the firmware revision. It is set only once fw_rev has
        // been answered.
        EXPECT_EQ(data_.Reached.Texts.test(12), c.firmwareReached);  // edtFirmwareRev is the last text field
        EXPECT_EQ(int(data_.Reached.Angles[alStopFrw].count()), c.stopAnglesReached);
        for (int i = 0; i < c.stopAnglesReached; ++i)
            EXPECT_DOUBLE_EQ(data_.StopFrw()[std::size_t(i)], ((i % 7) * 3 - 9) * 0.1) << "row " << i;
    }
}

TEST_F(UnitUpload, AUnitThatVanishesMidwayEndsInUploadError)
{
    Open();
    unit_.ClearRecord();
    const TLinkResult failed = link_.Upload(data_, [this](int percent, const std::string&) {
        // The unit hangs up at the 10 % report. By then the whole stop-angles-forward list has
        // been decoded, and brake-forward has not started.
        if (percent == 10)
            unit_.HangUp();
    });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->Kind, TUnitErrorKind::UploadError) << failed->Reason;
    EXPECT_FALSE(port_.IsOpen());
    // The first list arrived whole before the line went.
    EXPECT_TRUE(data_.Reached.Angles[alStopFrw].all());
    EXPECT_FALSE(data_.Reached.Angles[alBrakeFrw].any());
}

TEST_F(UnitUpload, AStopEndsTheUploadAtTheNextStepWithThePortClosed)
{
    Open();
    unit_.ClearRecord();
    const auto start = Clock::now();
    const TLinkResult failed = link_.Upload(data_, [this](int percent, const std::string&) {
        // The stop is requested inside the 20 % report. The upload ends before sending another
        // command, so the unit has heard exactly four.
        if (percent == 20)
            link_.RequestStop();
    });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->Kind, TUnitErrorKind::Interrupted);
    EXPECT_FALSE(port_.IsOpen());
    EXPECT_EQ(unit_.Commands().size(), 4u) << "nothing is sent after the stop";
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));

    // A stopped link refuses everything until the stop is taken back.
    TLinkResult refused = link_.Open("COM1", dcb_);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Kind, TUnitErrorKind::Interrupted);
    link_.ClearStop();
    Open();
    EXPECT_FALSE(link_.CheckConnection());
}

TEST_F(UnitUpload, AnErrorFromTheProgressStepEndsTheUploadWithThePortClosed)
{
    Open();
    unit_.ClearRecord();
    // An exception thrown by the progress callback passes out of Upload unchanged. The port is
    // still closed, and only the three commands sent before the 10 % report reached the unit.
    EXPECT_THROW(link_.Upload(data_,
                              [](int percent, const std::string&) {
                                  if (percent == 10)
                                      throw std::runtime_error("the window refused a value");
                              }),
                 std::runtime_error);
    EXPECT_FALSE(port_.IsOpen());
    EXPECT_EQ(unit_.Commands().size(), 3u) << "nothing is sent after the refusal";
}

TEST_F(UnitLink, FindUnitTakesTheFirstPortThatAnswersAndClosesIt)
{
    TUnitSim second;
    second.PublishAs(ports_.roots.Links, "COM3");
    TUnitFaults silent;
    silent.NoEcho = true;
    unit_.SetFaults(silent);
    std::vector<std::string> tried;
    const std::string found =
        FindUnit(link_, dcb_, AvailablePorts(port_.PortMap()), [&](const std::string& name, const TLinkResult& result) {
            tried.push_back(name + (result ? "-" : "+"));
        });
    EXPECT_EQ(found, "COM3");
    EXPECT_EQ(tried, (std::vector<std::string>{"COM1-", "COM3+"}));
    EXPECT_FALSE(port_.IsOpen());
    EXPECT_EQ(AvailablePorts(port_.PortMap()), (std::vector<std::string>{"COM1", "COM3"}));
}

}  // namespace
