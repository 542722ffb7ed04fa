#pragma once
// Telling people when a unit's health changes: each health event goes to
// each configured receiver (a webhook, mail through sendmail, a program)
// once. The events are written with the read-out that made them, by whichever
// program kept it (the gateway, the desktop, quadrelix-readout, a service
// mark of quadrelix-history); the gateway moves the new ones into its queue
// in the history's database in one transaction with the mark of how far it
// got, so none is lost or told twice when the gateway stops or a receiver is
// down; each receiver is served by a thread of its own that
// retries with a growing pause, so a receiver that never answers holds up
// neither the read-outs nor the other receivers. An event a receiver has not
// taken after the configured age is dropped with a line in the log.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gateway/GatewayConfig.h"
#include "history/HealthEvents.h"

// What a receiver answered: taken or not, and its words.
struct TNotifyAnswer {
    bool Ok = false;
    std::string Text;
};

// The web view's page of a unit; empty without a web view.
std::string UnitLink(const std::string& webUrl, const std::string& unit);
// The event as the webhook's JSON and the command's standard input (one line).
std::string NotifyJson(const THealthEvent& e, const std::string& webUrl);
// The event as plain text, for people: the subject, the reasons, the link.
std::string NotifyText(const THealthEvent& e, const std::string& webUrl);
// "[quadrelix] press-07: warn → alarm": sorts by unit, says the change.
std::string NotifySubject(const THealthEvent& e);

// Sends the event to the receiver now, waiting at most its timeout.
TNotifyAnswer SendNotification(const TNotifyReceiver& receiver, const THealthEvent& e, const std::string& webUrl);

// The queue of events to tell, one row per event and receiver.
class TNotifyQueue {
public:
    explicit TNotifyQueue(TSqlDatabase& db);
    // The events written since the last sweep, for each receiver; the first
    // sweep of a history only marks where they begin (what was before the
    // gateway told nobody is not told now). Returns how many were queued.
    std::int64_t Sweep(const std::vector<std::string>& receivers, std::int64_t now);
    struct TItem {
        std::int64_t Id = 0, EventId = 0, CreatedAt = 0, NextTry = 0;
        int Attempts = 0;
    };
    // The receiver's oldest event, due or not: each receiver takes them in order.
    std::optional<TItem> Oldest(const std::string& receiver);
    void Done(std::int64_t id);
    void Retry(std::int64_t id, int attempts, std::int64_t nextTry);
    // Rows of receivers no longer configured; returns how many went.
    std::int64_t DropOthers(const std::vector<std::string>& receivers);
    std::int64_t Count(const std::string& receiver);

private:
    TSqlDatabase& db_;
};

class TNotifier {
public:
    using TLog = std::function<void(const std::string&)>;
    // Creates the queue in `owner` (the history's connection the read-outs
    // are kept on) and takes the events written so far; each receiver's
    // thread opens the history at `database`.
    TNotifier(TSqlDatabase& owner, std::string database, const TGatewayConfig& config, TLog log);
    ~TNotifier();
    TNotifier(const TNotifier&) = delete;
    TNotifier& operator=(const TNotifier&) = delete;

    // An event was just written: the receivers look at once (they look every
    // second anyway, for the events of other programs).
    void Wake();

private:
    void Serve(const TNotifyReceiver& receiver);
    // Waits up to `seconds`, or until woken or stopping.
    void Pause(double seconds);

    TNotifyQueue queue_;
    std::string database_;
    std::vector<TNotifyReceiver> receivers_;
    std::string webUrl_;
    std::chrono::seconds maxAge_;
    TLog log_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t wakes_ = 0;
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_;
};
