// SerialOs::Read when this program is paused right after a read() that found
// nothing: bytes that arrive during the pause still belong to the read.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <poll.h>

#include "support/LinkFixture.h"
#include "serial/SerialOs.h"

using namespace linktest;

namespace {

// What the pause does; the hook is a plain function, so it reads this.
struct TPause {
    const TPty* pty = nullptr;
    std::size_t atGot = 0;     // pause at the first empty read with this count
    bool bytesArrive = false;  // the unit sends a byte during the pause
    std::chrono::milliseconds length{0};
    bool done = false;
};
TPause pause;

void PauseHere(std::size_t got)
{
    if (pause.done || got != pause.atGot)
        return;
    pause.done = true;
    if (pause.bytesArrive) {
        pause.pty->Send("b");
        // Make sure the byte has reached the slave before the pause ends.
        pollfd p{pause.pty->Slave(), POLLIN, 0};
        ::poll(&p, 1, 2000);
    }
    std::this_thread::sleep_for(pause.length);
}

class ReadPauseTest : public ::testing::Test {
protected:
    void TearDown() override { SerialOs::SetEmptyReadHook(nullptr); }
    TPty pty;
};

struct PauseCase {
    const char* name;
    SerialOs::TReadTimeouts timeouts;
    const char* before;  // sent before the read begins
    bool bytesArrive;
    const char* expect;
};

TEST_F(ReadPauseTest, BytesThatArriveWhileTheReaderIsStoppedAreRead)
{
    // Each pause lasts well past the limit that applies at its point.
    const PauseCase cases[] = {
        {"interval: byte in the pause after the first", {50, 0, 0}, "a", true, "ab"},
        {"interval: nothing in the pause ends the read", {50, 0, 0}, "a", false, "a"},
        {"total: byte in the pause before anything came", {0, 0, 60}, "", true, "b"},
        {"total: nothing in the pause ends the read", {0, 0, 60}, "", false, ""},
    };
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = c.before;
        pause = {&pty, before.size(), c.bytesArrive, std::chrono::milliseconds(150), false};
        if (!before.empty()) {
            pty.Send(before);
            pollfd p{pty.Slave(), POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, 2000), 1);
        }
        SerialOs::SetEmptyReadHook(PauseHere);
        char buffer[16] = {};
        std::size_t got = 0;
        EXPECT_EQ(SerialOs::Read(pty.Slave(), buffer, sizeof buffer, c.timeouts, got), 0);
        SerialOs::SetEmptyReadHook(nullptr);
        EXPECT_TRUE(pause.done);
        EXPECT_EQ(std::string(buffer, got), c.expect);
        ::tcflush(pty.Slave(), TCIFLUSH);
    }
}

}  // namespace
