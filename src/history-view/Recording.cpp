#include "history-view/Recording.h"

#include <cerrno>
#include <cstdio>

#include "print/DateTimeText.h"
#include "print/FileDate.h"
#include "print/GeneralNumberText.h"
#include "unit/DataFile.h"

THistoryRecorder::THistoryRecorder(std::string path) : path_(std::move(path)) {}

std::optional<std::int64_t> THistoryRecorder::Keep(const TNewReadout& readout, bool replaceUpload)
{
    if (!enabled_)
        return std::nullopt;
    try {
        THistoryStore store(path_.empty() ? THistoryStore::DefaultPath() : path_);
        const TAddResult kept = replaceUpload && upload_ ? store.Replace(*upload_, readout) : store.Add(readout);
        lastError_.clear();
        return kept.Id;
    } catch (const EHistory& e) {
        lastError_ = e.what();
        std::fprintf(stderr, "%s: the read-out is not kept in the history: %s\n", program_invocation_short_name,
                     e.what());
        return std::nullopt;
    }
}

std::optional<std::int64_t> THistoryRecorder::RecordUpload(const TUnitData& data, const QDateTime& now)
{
    TNewReadout readout;
    // The file Save would write for it at this moment.
    readout.Bytes = ComposeDataFile(data, DateTimeText(now).toStdString(), DecimalSeparator());
    readout.Data = data;
    readout.TakenAt = now.toSecsSinceEpoch();
    readout.Origin = TTakenAtOrigin::Clock;
    readout.Source = uploadSource_;
    upload_ = Keep(readout, false);
    return upload_;
}

std::optional<std::int64_t> THistoryRecorder::RecordSaved(const QByteArray& bytes, const QDateTime& now)
{
    TNewReadout readout;
    readout.Bytes = bytes.toStdString();
    try {
        ReadDataFile(readout.Bytes, readout.Data);
    } catch (const EDataFileRead& e) {
        // What this program wrote it reads; should it not, the history says why.
        lastError_ = e.what();
        std::fprintf(stderr, "%s: the saved file is not kept in the history: %s\n", program_invocation_short_name,
                     e.what());
        return std::nullopt;
    }
    readout.TakenAt = now.toSecsSinceEpoch();
    readout.Origin = TTakenAtOrigin::Clock;
    readout.Source = uploadSource_;
    if (!upload_) {
        // A file that was opened and saved again: as taken when it was written.
        const TFileDate date = FileDateOf(readout.Bytes, readout.TakenAt);
        readout.TakenAt = date.TakenAt;
        readout.Origin = date.Origin == TTakenAtOrigin::DataFile ? TTakenAtOrigin::DataFile : TTakenAtOrigin::Clock;
        readout.Source = TReadoutSource::File;
        return Keep(readout, false);
    }
    // The upload's time stands: the save only named the read-out.
    try {
        THistoryStore store(path_.empty() ? THistoryStore::DefaultPath() : path_);
        if (const auto row = store.Readout(*upload_))
            readout.TakenAt = row->TakenAt;
    } catch (const EHistory&) {
        // Keep below says it.
    }
    upload_ = Keep(readout, true);
    return upload_;
}

std::optional<std::int64_t> THistoryRecorder::RecordOpened(const QByteArray& bytes, const TUnitData& data,
                                                           std::int64_t mtime)
{
    upload_.reset();
    TNewReadout readout;
    readout.Bytes = bytes.toStdString();
    readout.Data = data;
    const TFileDate date = FileDateOf(readout.Bytes, mtime);
    readout.TakenAt = date.TakenAt;
    readout.Origin = date.Origin;
    readout.Source = TReadoutSource::File;
    return Keep(readout, false);
}

THistoryRecorder& DesktopHistory()
{
    static THistoryRecorder recorder;
    return recorder;
}
