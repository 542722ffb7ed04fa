#pragma once
// quadrelix-web's routes over the HTTP library: the pages, the JSON, the
// metrics, the live updates; and the limits every request meets.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "web/BasicAuth.h"
#include "web/WebHistory.h"

struct TWebSettings {
    std::string Host = "127.0.0.1";
    int Port = 8080;        // 0: any free port, said on standard output
    std::string Cert, Key;  // TLS when both are given
    TUsers Users;           // empty: no login
    int MaxConnections = 120;
    std::chrono::seconds RequestDeadline{10};
};

// Serves until Stop (from another thread or a signal's thread). Returns false
// with a reason when it cannot listen.
class TWebServer {
public:
    TWebServer(TWebHistory& history, TWebSettings settings);
    ~TWebServer();
    bool Run(std::string& whyNot);
    void Stop();

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};
