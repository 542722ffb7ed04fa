#pragma once
// Store and forward: every program keeps a read-out in the PC's own file
// first, then forwards what waits there to the plant's server, in the order
// kept. The server keeps each read-out once by its unique id, so a batch sent
// twice (the answer lost, the program killed before it marked the batch)
// adds nothing.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "history/SqlHistoryStore.h"

class TPgDatabase;

// The plant's server as the setting `database` names it (libpq's URI or
// key=value string): /etc/quadrelix/quadrelix.conf, then
// $XDG_CONFIG_HOME/quadrelix/quadrelix.conf (~/.config/...), then `option`
// (a program's --database), each standing over the one before. Empty: no
// server; everything stays in the local file.
std::string DatabaseSetting(const std::string& option = {});
// The `database` line of a configuration text; nothing when it has none.
std::optional<std::string> DatabaseOfConfigText(const std::string& text);
// A --database value names a server (a postgresql:// URI or key=value
// string) rather than the local history file.
bool IsServerDatabase(const std::string& value);

// Forwards what waits in `local` to `server`, oldest first, in batches of
// `batch` read-outs, each committed on the server before it is marked here.
// `progress` hears how many the server has taken of how many waited, after
// the server's commit and before the local mark. Returns how many
// were sent; throws EHistory when the server fails (what was sent before stays
// marked).
// A batch is not begun after `until`: a short-lived command leaves the rest.
std::int64_t ForwardWaiting(TSqlHistoryStore& local, TSqlHistoryStore& server,
                            const std::function<void(std::int64_t sent, std::int64_t total)>& progress = {},
                            int batch = 200,
                            std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());

// Forwards every read-out of `local` to `server`, forwarded before or not,
// in the order kept (moving a PC's history in); leaves the marks alone. Sent
// twice, it adds nothing. Returns how many were sent.
std::int64_t CopyAll(TSqlHistoryStore& local, TSqlHistoryStore& server,
                     const std::function<void(std::int64_t sent, std::int64_t total)>& progress = {}, int batch = 200);

// For a program that ends soon (quadrelix-readout, an import): one try at
// the server, giving up after `timeoutSeconds`; what still waits is said on
// standard error after `program`. Does nothing without a server.
void ForwardOnce(const std::string& localPath, const std::string& database, const char* program,
                 int timeoutSeconds = 5);

// Forwarding in the background of a program that runs on (the gateway, the
// desktop): a thread that forwards whenever woken and every `retry` while
// something waits, and never holds up its owner. Messages go to `log`
// (called from the thread), once per change of state. Its end never waits
// for a server that stopped answering: that wait is ended, and what was not
// yet marked is sent again by the next program (the server keeps it once).
class TBackgroundForwarder {
public:
    TBackgroundForwarder(std::string localPath, std::string database, std::function<void(const std::string&)> log,
                         std::chrono::seconds retry = std::chrono::seconds(10));
    ~TBackgroundForwarder();
    TBackgroundForwarder(const TBackgroundForwarder&) = delete;
    TBackgroundForwarder& operator=(const TBackgroundForwarder&) = delete;
    // Something was kept: forward it now.
    void Wake();

private:
    void Run();
    std::string localPath_, database_;
    std::function<void(const std::string&)> log_;
    std::chrono::seconds retry_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false, stopping_ = false;
    // The thread's connection, to end its wait when the owner closes.
    TPgDatabase* connection_ = nullptr;
    std::thread thread_;
};
