#pragma once
// How read-outs get into the history: the desktop records each successful
// upload, each saved file and each opened file that is new; the read-out
// command records each read-out. Recording never stands in a read-out's way:
// when the history cannot take it, the reason goes to standard error and the
// read-out goes on.

#include <QByteArray>
#include <QDateTime>
#include <cstdint>
#include <optional>
#include <string>

#include "history/HistoryStore.h"

class THistoryRecorder {
public:
    // An empty path: THistoryStore::DefaultPath() at the time of recording.
    explicit THistoryRecorder(std::string path = {});

    // A successful upload, as the data file Save would write for it now.
    // Returns where it is kept.
    std::optional<std::int64_t> RecordUpload(const TUnitData& data,
                                             const QDateTime& now = QDateTime::currentDateTime());
    // A saved data file. After an upload it is that read-out, now with its
    // location and description: it replaces the unsaved one.
    std::optional<std::int64_t> RecordSaved(const QByteArray& bytes,
                                            const QDateTime& now = QDateTime::currentDateTime());
    // An opened data file: added when it is new.
    std::optional<std::int64_t> RecordOpened(const QByteArray& bytes, const TUnitData& data, std::int64_t mtime);

    // Off: nothing is recorded (quadrelix-readout --no-history).
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    // Where uploads come from: the desktop's Data > Upload, or the command.
    void SetUploadSource(TReadoutSource source) { uploadSource_ = source; }

    // Forget the upload: what the windows show now is something else.
    void Forget() { upload_.reset(); }

    const std::string& LastError() const { return lastError_; }
    // The read-out of the last upload, saved or not.
    std::optional<std::int64_t> UploadId() const { return upload_; }

private:
    std::optional<std::int64_t> Keep(const TNewReadout& readout, bool replaceUpload);

    std::string path_;
    bool enabled_ = true;
    TReadoutSource uploadSource_ = TReadoutSource::Upload;
    std::optional<std::int64_t> upload_;  // the read-out of the last upload, saved or not
    std::string lastError_;
};

// The desktop program's recorder, one for the program's run.
THistoryRecorder& DesktopHistory();
