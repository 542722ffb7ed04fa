// The outbox: recorded with its read-out all or nothing, handed out oldest
// first, kept across a restart, and the retained topics to repeat.
#include <gtest/gtest.h>

#include "BrokerFixture.h"
#include "gateway/Outbox.h"

namespace {

// Builds the three messages of one read-out of the unit, with the read-out's id written into the
// first payload so a test can tell which read-out a message came from.
std::vector<TOutMessage> ThreeFor(const std::string& unit, std::int64_t id)
{
    return {{0, "q/" + unit + "/readout", "{\"readoutId\": " + std::to_string(id) + "}", 1, true},
            {0, "q/" + unit + "/health", "pass", 1, true},
            {0, "q/" + unit + "/availability", "online", 1, true}};
}

// Writes each message as "topic=payload" in the order given, so whole lists compare in one
// EXPECT_EQ.
std::vector<std::string> Topics(const std::vector<TOutMessage>& messages)
{
    std::vector<std::string> topics;
    for (auto& m : messages)
        topics.push_back(m.Topic + "=" + m.Payload);
    return topics;
}

TEST(Outbox, OldestFirstKeptAcrossARestartAndDeliveredOnce)
{
    TTempDir dir;
    const std::string path = dir.File("sub/history.sqlite");  // the folder is made
    std::int64_t a = 0, b = 0;
    {
        TOutbox outbox(path);
        a = outbox.Record({"p1", 1000, true, ""}, [](std::int64_t id, std::string&) { return ThreeFor("p1", id); });
        b = outbox.Record({"p2", 2000, true, ""}, [](std::int64_t id, std::string& record) {
            record = "the record " + std::to_string(id);
            return ThreeFor("p2", id);
        });
        // Record returns the new read-out's id, and ids here follow one another: the second is one
        // more than the first.
        EXPECT_EQ(b, a + 1);
    }
    TOutbox outbox(path);
    const auto pending = outbox.Pending(0, 100);
    // Three messages for each of the two read-outs, all still undelivered after the reopening.
    ASSERT_EQ(pending.size(), 6u);
    EXPECT_EQ(Topics(pending)[0], "q/p1/readout={\"readoutId\": " + std::to_string(a) + "}");
    EXPECT_EQ(Topics(pending)[3], "q/p2/readout={\"readoutId\": " + std::to_string(b) + "}");
    for (std::size_t i = 1; i < pending.size(); ++i)
        EXPECT_GT(pending[i].Id, pending[i - 1].Id);
    // The first argument of Pending is an id to start after, not at, and the second is a limit:
    // after pending[1], two messages are pending[2] and pending[3].
    EXPECT_EQ(Topics(outbox.Pending(pending[1].Id, 2)), Topics({pending[2], pending[3]}));

    for (std::size_t i = 0; i < 3; ++i)
        outbox.Delivered(pending[i].Id);
    outbox.Delivered(pending[0].Id);  // a second acknowledgement changes nothing
    EXPECT_EQ(outbox.PendingCount(), 3);
    // Only p1's three messages were delivered, so only its topics are repeated, in topic order;
    // p2's are still pending and are not among them.
    EXPECT_EQ(Topics(outbox.RetainedToRepeat()),
              (std::vector<std::string>{"q/p1/availability=online", "q/p1/health=pass",
                                        "q/p1/readout={\"readoutId\": " + std::to_string(a) + "}"}));

    // A newer read-out of p1 waits: its topics are not repeated from the old one.
    outbox.Record({"p1", 3000, false, "failed"}, [](std::int64_t, std::string&) {
        // The newer read-out brings only the availability topic, so only that topic stops being
        // repeated; health and readout still come from the delivered read-out.
        return std::vector<TOutMessage>{{0, "q/p1/availability", "offline", 1, true}};
    });
    EXPECT_EQ(
        Topics(outbox.RetainedToRepeat()),
        (std::vector<std::string>{"q/p1/health=pass", "q/p1/readout={\"readoutId\": " + std::to_string(a) + "}"}));
}

TEST(Outbox, AReadoutWhoseMessagesFailIsNotRecordedAtAll)
{
    TTempDir dir;
    TOutbox outbox(dir.File("h.sqlite"));
    // The callback throws before it returns any message, and Record lets the EOutbox through.
    EXPECT_THROW(
        outbox.Record({"p1", 1, true, ""},
                      [](std::int64_t, std::string&) -> std::vector<TOutMessage> { throw EOutbox("no JSON"); }),
        EOutbox);
    // Nothing of the failed read-out is left pending, not even a row without messages.
    EXPECT_EQ(outbox.PendingCount(), 0);
    // The next read-out is recorded as if nothing had happened.
    outbox.Record({"p1", 2, true, ""}, [](std::int64_t id, std::string&) { return ThreeFor("p1", id); });
    EXPECT_EQ(outbox.PendingCount(), 3);
}

TEST(Outbox, AFileThatIsNoDatabaseIsRefusedWithItsName)
{
    TTempDir dir;
    // 4096 bytes of 'x' make a file that exists but is no SQLite database.
    const std::string path = dir.Write("notes.sqlite", std::string(4096, 'x'));
    try {
        TOutbox outbox(path);
        // Reached only when the constructor accepted the file.
        ADD_FAILURE() << "opened";
    } catch (const EOutbox& e) {
        // Whatever the reason given, the message must contain the path.
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

}  // namespace
