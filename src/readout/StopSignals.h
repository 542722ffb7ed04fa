#pragma once
// SIGINT and SIGTERM as calls on the event loop: the handler only writes a
// byte into a pipe, and a socket notifier reads it where Qt may run code.

#include <QObject>
#include <functional>

class QSocketNotifier;

class TStopSignals final : public QObject {
public:
    // onStop runs once per signal, on the event loop (also inside a wait of
    // the serial work, which keeps the loop going). After the first signal a
    // second one ends the program at once, as it would without this.
    explicit TStopSignals(std::function<void()> onStop);
    ~TStopSignals() override;
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    bool Stopped() const { return stopped_; }

private:
    void OnReadable();

    std::function<void()> onStop_;
    QSocketNotifier* notifier_ = nullptr;
    bool stopped_ = false;
};
