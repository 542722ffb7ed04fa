// A read-out kept in the history and its messages in the outbox are one
// transaction: a failure or a crash between them leaves neither, a normal
// record leaves both.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BrokerFixture.h"
#include "gateway/HistoryKeeper.h"
#include "gateway/Outbox.h"
#include "history/SqliteHistoryStore.h"

namespace {

// Name and Data.Location both carry the location, so the keeper and KeptReadouts find the read-out
// under the same unit name. The cycles text (1200 for the broken record, 1300 for the normal one)
// makes the two data files differ.
TReadoutOutcome Succeeded(const std::string& location, const std::string& cycles)
{
    TReadoutOutcome outcome;
    outcome.Name = location;
    outcome.Succeeded = true;
    outcome.Finished = std::chrono::system_clock::now();
    outcome.Data.Location = location;
    outcome.Data.edtCntCycles = cycles;
    return outcome;
}

std::string Compose(const TUnitData& data) { return "data file of " + data.Location + " at " + data.edtCntCycles; }

// What the gateway records alongside: the read-out and its three messages.
std::int64_t RecordMessages(TOutbox& outbox, const std::string& unit, const THealthVerdict& verdict)
{
    // Record hands the new read-out id to the callback before any message exists, so the readout
    // payload can carry it. The caller then compares that payload with the id Record returns.
    return outbox.Record({unit, 1000, true, ""}, [&](std::int64_t id, std::string& record) {
        record = "{\"readoutId\": " + std::to_string(id) + "}";
        return std::vector<TOutMessage>{{0, "q/" + unit + "/readout", record, 1, true},
                                        {0, "q/" + unit + "/health", verdict.Level, 1, true},
                                        {0, "q/" + unit + "/availability", "online", 1, true}};
    });
}

// The gateway keeps a read-out under the unit's name in its configuration.
int KeptReadouts(IHistoryStore& store, const std::string& unit)
{
    // Counts the read-outs the store returns for this unit; zero and one are the only values the
    // test expects.
    return static_cast<int>(store.Readouts({unit, true}).size());
}

// Where the record breaks off, after the history's insert.
enum class TBreak { ThrowBeforeOutbox, ThrowInsideOutbox, KillBeforeOutbox, KillAfterOutboxBeforeCommit };

struct TBreakCase {
    const char* Name;
    TBreak Where;
};

class HistoryOutboxTest : public ::testing::TestWithParam<TBreakCase> {};

// Opens its own store, outbox and keeper on the file, as a separate program would, and breaks the
// record off inside Keep's callback. A throw leaves Keep as an exception. SIGKILL ends the process
// with no unwinding, destructors or rollback, so only the database's recovery on the next open can
// discard the insert.
void BreakingKeep(const std::string& path, TBreak where)
{
    TSqliteHistoryStore store(path);
    TOutbox outbox(store);
    THistoryKeeper keeper(store, Compose);
    keeper.Keep(Succeeded("Press 4", "1200"), [&](const THealthVerdict& verdict) {
        switch (where) {
        case TBreak::ThrowBeforeOutbox: throw std::runtime_error("injected");
        case TBreak::ThrowInsideOutbox:
            // The failure comes from inside the outbox's own step: the composer throws EOutbox
            // before any message is returned.
            outbox.Record({"Press 4", 1000, true, ""},
                          [](std::int64_t, std::string&) -> std::vector<TOutMessage> { throw EOutbox("injected"); });
            break;
        case TBreak::KillBeforeOutbox: ::raise(SIGKILL); break;
        case TBreak::KillAfterOutboxBeforeCommit:
            // The messages are recorded, and then the process dies before Keep commits. The outbox
            // rows must therefore belong to the same uncommitted transaction.
            RecordMessages(outbox, "Press 4", verdict);
            ::raise(SIGKILL);
            break;
        }
    });
}

TEST_P(HistoryOutboxTest, ABreakAfterTheHistoryLeavesNeitherAndTheNextRecordLeavesBoth)
{
    TTempDir dir;
    const std::string path = dir.File("history.sqlite");
    const TBreak where = GetParam().Where;
    // Kill cases run in a forked child, because SIGKILL would otherwise end the test runner
    // itself.
    if (where == TBreak::KillBeforeOutbox || where == TBreak::KillAfterOutboxBeforeCommit) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Any exception is swallowed so the child never unwinds back into the test framework
            // it shares with the parent. It always leaves through _exit.
            try {
                BreakingKeep(path, where);
            } catch (...) {}
            ::_exit(0);  // not killed: the parent sees it
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    } else {
        EXPECT_ANY_THROW(BreakingKeep(path, where));
    }

    // A fresh store on the same file. Zero read-outs and zero pending messages show that the
    // broken record was rolled back in both.
    TSqliteHistoryStore store(path);
    TOutbox outbox(store);
    EXPECT_EQ(KeptReadouts(store, "Press 4"), 0);
    EXPECT_EQ(outbox.PendingCount(), 0);

    // The same connection is usable again, and a normal record keeps both.
    THistoryKeeper keeper(store, Compose);
    std::int64_t id = 0;
    // Keep returns the verdict it passed to the callback, so the health message's payload equals
    // verdict.Level.
    const THealthVerdict verdict = keeper.Keep(
        Succeeded("Press 4", "1300"), [&](const THealthVerdict& v) { id = RecordMessages(outbox, "Press 4", v); });
    EXPECT_EQ(KeptReadouts(store, "Press 4"), 1);
    // The messages come back in the order recorded: read-out, health, availability.
    const auto pending = outbox.Pending(0, 10);
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].Payload, "{\"readoutId\": " + std::to_string(id) + "}");
    EXPECT_EQ(pending[1].Payload, verdict.Level);

    // Another program opening the file sees both committed.
    TSqliteHistoryStore again(path);
    EXPECT_EQ(KeptReadouts(again, "Press 4"), 1);
    EXPECT_EQ(TOutbox(path).PendingCount(), 3);
}

// The lambda names each instance after TBreakCase::Name, so a failing case is reported by where it
// breaks.
INSTANTIATE_TEST_SUITE_P(Breaks, HistoryOutboxTest,
                         ::testing::Values(TBreakCase{"ThrowBeforeOutbox", TBreak::ThrowBeforeOutbox},
                                           TBreakCase{"ThrowInsideOutbox", TBreak::ThrowInsideOutbox},
                                           TBreakCase{"KillBeforeOutbox", TBreak::KillBeforeOutbox},
                                           TBreakCase{"KillAfterOutboxBeforeCommit",
                                                      TBreak::KillAfterOutboxBeforeCommit}),
                         [](const ::testing::TestParamInfo<TBreakCase>& info) { return std::string(info.param.Name); });

}  // namespace
