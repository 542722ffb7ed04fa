#pragma once
// A small serial device server on 127.0.0.1 for tests of the network line:
// it speaks Telnet with the COM-PORT-OPTION of RFC 2217 (or nothing at all,
// as a raw TCP port), records what the client negotiated and sent, and can
// misbehave on demand: stay silent, refuse the option, set another parity,
// leave modem lines unanswered, drop the connection.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/Telnet.h"

class TFakeComPortServer {
public:
    struct TBehaviour {
        bool Telnet = true;             // false: a raw TCP port
        bool Silent = false;            // accept, then never send a byte
        bool RefuseComPort = false;     // answer WILL COM-PORT-OPTION with DONT
        int ParityAnswer = 0;           // answer SET-PARITY with this value; 0: the value asked for
        bool AnswerModemLines = true;   // answer SET-CONTROL for DTR and RTS
        std::string BeforePurgeAnswer;  // data sent just before the answer to PURGE-DATA
        std::string AfterPurgeAnswer;   // data sent just after it
        bool EchoData = false;          // send every data byte back
        std::string RejectWith;         // send this text at once and hang up, as a busy server does
    };

    TFakeComPortServer();  // a well-behaved RFC 2217 server
    explicit TFakeComPortServer(TBehaviour behaviour);
    ~TFakeComPortServer();
    TFakeComPortServer(const TFakeComPortServer&) = delete;
    TFakeComPortServer& operator=(const TFakeComPortServer&) = delete;

    int Port() const { return port_; }
    std::string Url() const;

    // Raw bytes onto the wire of the current connection.
    void SendRaw(const std::string& wire);
    // Ends the current connection as a server that goes away would.
    void Drop();

    // COM-PORT-OPTION subnegotiations received, each as its payload.
    std::vector<std::string> ComPortCommands() const;
    std::vector<std::string> Verbs() const;  // every IAC verb received, as three bytes
    std::string Data() const;                // data bytes received (Telnet framing removed)
    std::string Raw() const;                 // every byte received
    int Connections() const;
    bool Connected() const;
    void Clear();

    // Waits up to ms for pred to hold.
    bool WaitUntil(const std::function<bool()>& pred, int ms) const;

private:
    void Run();
    void Serve(int client);
    void HandleComPort(int client, const std::string& payload);

    TBehaviour behaviour_;
    int listen_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int client_ = -1;
    int connections_ = 0;
    std::vector<std::string> comPort_;
    std::vector<std::string> verbs_;
    std::string data_;
    std::string raw_;
};
