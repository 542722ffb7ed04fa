#pragma once
// The gateway's engine on a thread of the test, with a scripted reader and a
// history that records what it was given, against a real broker.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "BrokerFixture.h"
#include "gateway/Gateway.h"

// Each unit answers with its own record (its cycle counter tells them apart);
// a unit named in Failing fails with "Cannot open COM-Port!" (the port is
// gone: no try again). Records whether
// a read-out and an angle reading of one unit ever overlapped.
class TScriptedReader : public IUnitReader {
public:
    std::set<std::string> Failing;
    std::chrono::milliseconds ReadoutTime{60};

    TSessionResult ReadOut(const TInventoryUnit& unit, TSessionControl& control) override;
    std::optional<double> ReadAngle(const TInventoryUnit& unit) override;

    int Readouts(const std::string& unit) const;
    int Angles(const std::string& unit) const;
    int Overlaps() const { return overlaps_; }

private:
    void Enter(const std::string& unit);
    void Leave(const std::string& unit);
    mutable std::mutex mutex_;
    std::map<std::string, int> readouts_, angles_;
    std::set<std::string> busy_;
    std::atomic<int> overlaps_{0};
};

class TRecordingHistory : public IReadoutHistory {
public:
    THealthVerdict Keep(const TReadoutOutcome& outcome, const TAlongside& alongside) override;
    std::vector<std::string> Kept() const;  // "unit:cycles", in order
    std::atomic<bool> Refuse{false};

private:
    mutable std::mutex mutex_;
    std::vector<std::string> kept_;
};

class TCapturedLog {
public:
    void operator()(const std::string& line);
    bool WaitFor(const std::string& part, std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;
    std::string Text() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// Runs a TGateway until destroyed.
class TRunningGateway {
public:
    TRunningGateway(TGatewayConfig config, std::vector<TInventoryUnit> units, IUnitReader& reader,
                    IReadoutHistory& history, const std::string& database, const std::string& password,
                    TCapturedLog& log, std::map<std::string, std::int64_t> lastReadouts = {});
    ~TRunningGateway();
    void Stop();
    TOutbox& Outbox() { return *outbox_; }

private:
    std::unique_ptr<TOutbox> outbox_;
    std::unique_ptr<TGateway> gateway_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
