#pragma once
// What the gateway has to send, kept in SQLite so that nothing is lost while
// the broker is away or the gateway restarts: each read-out is recorded
// first, with the messages it makes, in one transaction; a message leaves the
// outbox only when the broker has acknowledged it. The last acknowledged
// message of each retained topic is kept, to be published again after a
// reconnect. The tables live beside the history's in its database file.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "history/SqlStatement.h"

class IHistoryStore;

// The outbox's failures are its database's: the message names the file.
using EOutbox = EHistory;

struct TOutMessage {
    std::int64_t Id = 0;  // set by the outbox
    std::string Topic;
    std::string Payload;
    int Qos = 1;
    bool Retain = true;
};

struct TReadoutEntry {
    std::string Unit;
    std::int64_t TakenMs = 0;  // Unix time of the read-out's end
    bool Ok = false;
    std::string Record;  // the read-out's JSON, or the failure's reason
};

class TOutbox {
public:
    // Opens or creates an SQLite file of its own; throws EOutbox with the reason.
    explicit TOutbox(const std::string& path);
    // Works on the history's own connection, so that a read-out kept in the
    // history and its messages are one transaction (see KeepReadout).
    // The store must outlive the outbox.
    explicit TOutbox(IHistoryStore& store);
    ~TOutbox();
    TOutbox(const TOutbox&) = delete;
    TOutbox& operator=(const TOutbox&) = delete;

    // Records the read-out and the messages `make` builds from its id, all or
    // nothing; `make` may also fill in the record's text, which holds the id.
    // Inside a transaction of the shared connection it becomes part of that
    // one. Returns the read-out's id.
    using TMakeMessages = std::function<std::vector<TOutMessage>(std::int64_t readoutId, std::string& record)>;
    std::int64_t Record(const TReadoutEntry& entry, const TMakeMessages& make);

    // Undelivered messages with an id above `afterId`, oldest first.
    std::vector<TOutMessage> Pending(std::int64_t afterId, int limit) const;
    std::int64_t PendingCount() const;
    // The broker has it: out of the outbox, and the topic's retained copy.
    void Delivered(std::int64_t id);
    // The last delivered message of each retained topic that has no newer
    // message waiting, to publish again after a reconnect.
    std::vector<TOutMessage> RetainedToRepeat() const;

private:
    void CreateTables();
    std::unique_ptr<TSqlDatabase> owned_;  // empty: the history's connection
    TSqlDatabase& db_;
};
