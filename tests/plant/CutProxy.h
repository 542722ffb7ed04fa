#pragma once
// A network cut between a program and its server, on loopback: a TCP proxy
// that passes bytes both ways until Cut(), then passes nothing while keeping
// every socket open (as a cable pulled somewhere on the way), until Mend().
// A connection made during the cut is taken and left unanswered.

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class TCutProxy {
public:
    explicit TCutProxy(int serverPort);
    ~TCutProxy();
    TCutProxy(const TCutProxy&) = delete;
    TCutProxy& operator=(const TCutProxy&) = delete;

    int Port() const { return port_; }
    void Cut() { cut_ = true; }
    void Mend() { cut_ = false; }

private:
    struct TPair {
        int Client = -1, Server = -1;
    };
    void Run();
    void Accept();
    // False: one side ended; the pair is closed.
    static bool Pass(int from, int to);

    int serverPort_, listen_ = -1, port_ = 0;
    std::atomic<bool> cut_{false}, stop_{false};
    std::vector<TPair> pairs_;
    std::thread thread_;
};
