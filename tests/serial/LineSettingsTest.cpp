// Which line settings a serial line takes: one rule for the tty and the
// network backend, checked on its own and through both.

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "serial/LineRules.h"
#include "serial/SerialLine.h"
#include "support/FakeComPortServer.h"
#include "support/LinkFixture.h"

using namespace SerialOs;

namespace {

struct TCase {
    const char* Name;
    TLineSettings Settings;
    // The expected return of both CheckLineSettings and ApplyLine for the case.
    int Expected;  // 0 or EINVAL
};

// DTR and RTS default to Off, so only the handshake cases set them.
TLineSettings Line(std::uint32_t baud, std::uint8_t bits, std::uint8_t parity, std::uint8_t stop,
                   TLineControl dtr = TLineControl::Off, TLineControl rts = TLineControl::Off)
{
    return {baud, bits, parity, stop, dtr, rts};
}

// Data bits must be 5 to 8; 1.5 stop bits are taken only with five data bits and two stop bits
// only with more than five; an RTS handshake is taken but a DTR handshake is refused, and a baud
// of 0 is refused. ParitySpace + 1 and StopTwo + 1 are the first codes past the known ones.
const TCase kCases[] = {
    {"9600 8N1", Line(9600, 8, ParityNone, StopOne), 0},
    {"five bits with 1.5 stop bits", Line(9600, 5, ParityNone, StopOneAndHalf), 0},
    {"seven bits, space parity, two stop bits", Line(19200, 7, ParitySpace, StopTwo), 0},
    {"RTS/CTS handshake", Line(9600, 8, ParityEven, StopOne, TLineControl::On, TLineControl::Handshake), 0},
    {"1.5 stop bits with eight bits", Line(9600, 8, ParityNone, StopOneAndHalf), EINVAL},
    {"1.5 stop bits with six bits", Line(9600, 6, ParityNone, StopOneAndHalf), EINVAL},
    {"two stop bits with five bits", Line(9600, 5, ParityNone, StopTwo), EINVAL},
    {"four data bits", Line(9600, 4, ParityNone, StopOne), EINVAL},
    {"nine data bits", Line(9600, 9, ParityNone, StopOne), EINVAL},
    {"unknown parity", Line(9600, 8, ParitySpace + 1, StopOne), EINVAL},
    {"unknown stop code", Line(9600, 8, ParityNone, StopTwo + 1), EINVAL},
    {"DTR/DSR flow control", Line(9600, 8, ParityNone, StopOne, TLineControl::Handshake), EINVAL},
    {"no speed", Line(0, 8, ParityNone, StopOne), EINVAL},
};

std::unique_ptr<TSerialLine> Open(const std::string& target)
{
    std::unique_ptr<TSerialLine> line;
    std::string reason;
    // OpenSerialLine fills line and, on failure, reason; the caller's ASSERT on a null line then
    // stops the backend loop.
    const int err = OpenSerialLine(target, line, reason);
    EXPECT_EQ(err, 0) << reason;
    return line;
}

}  // namespace

TEST(LineSettings, EveryBackendTakesAndRefusesTheSameSettings)
{
    linktest::TPty pty;
    TFakeComPortServer rfc2217;
    // With Telnet off the fake server speaks plain TCP, which gives the third backend.
    TFakeComPortServer::TBehaviour raw;
    raw.Telnet = false;
    TFakeComPortServer rawServer(raw);
    // Each backend is opened once and every case is applied to the same line in turn, so a refused
    // setting must not leave the line unable to take the next one.
    const std::unique_ptr<TSerialLine> lines[] = {Open(pty.SlavePath()), Open(rfc2217.Url()), Open(rawServer.Url())};
    const char* const names[] = {"tty", "rfc2217", "tcp"};
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        // The rule is checked on its own first, then each backend must return the same code.
        EXPECT_EQ(CheckLineSettings(c.Settings), c.Expected);
        for (std::size_t i = 0; i < std::size(lines); ++i) {
            SCOPED_TRACE(names[i]);
            ASSERT_TRUE(lines[i]);
            EXPECT_EQ(lines[i]->ApplyLine(c.Settings), c.Expected) << lines[i]->Reason();
        }
    }
}

TEST(LineSettings, RefusedSettingsReachNoServer)
{
    TFakeComPortServer server;
    const std::unique_ptr<TSerialLine> line = Open(server.Url());
    ASSERT_TRUE(line);
    // Clear drops the commands of the open itself, so only what the refused apply sends remains.
    server.Clear();
    EXPECT_EQ(line->ApplyLine(Line(9600, 8, ParityNone, StopOneAndHalf)), EINVAL);
    // A refused setting is turned down before any COM-port command leaves the line.
    EXPECT_TRUE(server.ComPortCommands().empty());
}
