#pragma once
// How the desktop's read-outs get into the history: each successful upload,
// each saved file and each opened file that is new, through the history's
// one keeper. Recording never stands in a read-out's way: when the history
// cannot take it, the reason goes to standard error and the read-out goes on.
// The desktop names no unit: a unit is its location.

#include <QByteArray>
#include <QDateTime>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "history/HistoryStore.h"

class TBackgroundForwarder;

class THistoryRecorder {
public:
    // An empty path: DefaultHistoryPath() at the time of recording.
    explicit THistoryRecorder(std::string path = {});
    ~THistoryRecorder();

    // A successful upload on `port`, as the data file Save would write for it
    // now. Returns where it is kept.
    std::optional<std::int64_t> RecordUpload(const TUnitData& data, const std::string& port,
                                             const QDateTime& now = QDateTime::currentDateTime());
    // A saved data file. After an upload it is that read-out, now with its
    // location and description: it replaces the unsaved one.
    std::optional<std::int64_t> RecordSaved(const QByteArray& bytes,
                                            const QDateTime& now = QDateTime::currentDateTime());
    // An opened data file: added when it is new.
    std::optional<std::int64_t> RecordOpened(const QByteArray& bytes, const TUnitData& data, std::int64_t mtime);

    // Forget the upload: what the windows show now is something else.
    void Forget() { upload_.reset(); }

private:
    std::optional<std::int64_t> Keep(const TNewReadout& readout, std::optional<std::int64_t> replacing);

    std::string path_;
    std::optional<std::int64_t> upload_;  // the read-out of the last upload, saved or not
    // Forwards to the plant's server (the setting database) in the
    // background, made with the first read-out kept; none without a server.
    std::unique_ptr<TBackgroundForwarder> forwarder_;
    bool forwarderLookedFor_ = false;
};

// The desktop program's recorder, one for the program's run.
THistoryRecorder& DesktopHistory();
