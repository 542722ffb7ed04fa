/*
 * Turns the desktop's uploads, saves and opened files into history read-outs, all through Keep.
 * upload_ ties an upload to its later save: RecordUpload sets it, RecordSaved replaces that
 * read-out and keeps the new id, and RecordOpened and Forget clear it. So an upload followed by
 * its save leaves one read-out, not two.
 */
#include "history-view/Recording.h"

#include <cerrno>
#include <cstdio>

#include "files/DataFileExport.h"
#include "history/Forwarder.h"
#include "history/Keeper.h"
#include "print/DateTimeText.h"
#include "print/FileDate.h"
#include "print/GeneralNumberText.h"
#include "unit/DataFile.h"

THistoryRecorder::THistoryRecorder(std::string path) : path_(std::move(path)) {}

THistoryRecorder::~THistoryRecorder() = default;

// Returns the kept read-out's id, or nullopt when it was not kept. The server setting is looked up
// only on the first call, even when none is set, so a setting changed later in the run is not
// picked up.
std::optional<std::int64_t> THistoryRecorder::Keep(const TNewReadout& readout, std::optional<std::int64_t> replacing)
{
    TKeepOptions options;
    options.Replacing = replacing;
    const auto kept = KeepReadoutOrSay(path_, readout, program_invocation_short_name, options);
    if (!forwarderLookedFor_) {
        forwarderLookedFor_ = true;
        if (const std::string server = DatabaseSetting(); !server.empty())
            forwarder_ = std::make_unique<TBackgroundForwarder>(
                path_.empty() ? DefaultHistoryPath() : path_, server, [](const std::string& line) {
                    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
                });
    }
    // The windows never wait for the server.
    if (forwarder_)
        forwarder_->Wake();
    return kept ? std::optional(kept->Id) : std::nullopt;
}

// Whatever upload_ held before is replaced by this upload's id, or by nullopt when it was not
// kept.
std::optional<std::int64_t> THistoryRecorder::RecordUpload(const TUnitData& data, const std::string& port,
                                                           const QDateTime& now)
{
    // The file Save would write for it at this moment.
    TNewReadout readout =
        UploadedReadout(data, ComposeDataFile(data, DateTimeText(now).toStdString(), DecimalSeparator()),
                        now.toSecsSinceEpoch(), TReadoutSource::Upload);
    readout.Port = port;
    upload_ = Keep(readout, std::nullopt);
    return upload_;
}

// A saved file that cannot be parsed goes to standard error and is not kept, and upload_ is left
// unchanged.
std::optional<std::int64_t> THistoryRecorder::RecordSaved(const QByteArray& bytes, const QDateTime& now)
{
    TNewReadout readout;
    readout.Bytes = bytes.toStdString();
    try {
        ReadDataFile(readout.Bytes, readout.Data);
    } catch (const EDataFileRead& e) {
        // What this program wrote it reads; should it not, the history says why.
        std::fprintf(stderr, "%s: the saved file is not kept in the history: %s\n", program_invocation_short_name,
                     e.what());
        return std::nullopt;
    }
    readout.TakenAt = now.toSecsSinceEpoch();
    readout.Origin = TTakenAtOrigin::Clock;
    readout.Source = TReadoutSource::Upload;
    // The current time is passed in place of a modification time, so a date not found in the file
    // becomes the save time; any origin other than DataFile is then recorded as Clock.
    if (!upload_) {
        // A file that was opened and saved again: as taken when it was written.
        const TFileDate date = FileDateOf(readout.Bytes, readout.TakenAt);
        readout.TakenAt = date.TakenAt;
        readout.Origin = date.Origin == TTakenAtOrigin::DataFile ? TTakenAtOrigin::DataFile : TTakenAtOrigin::Clock;
        readout.Source = TReadoutSource::File;
        return Keep(readout, std::nullopt);
    }
    // The upload's time and port stand: the save only named the read-out.
    try {
        // Reopens the store to fetch the upload's row. When the row is gone or the store fails,
        // the save's own time stays and the port stays empty.
        if (const auto row = OpenHistoryStore(path_)->Readout(*upload_)) {
            readout.TakenAt = row->TakenAt;
            readout.Port = row->Port;
        }
    } catch (const EHistory&) {
        // Keep below says it.
    }
    // upload_ takes the new id, so a second save replaces this read-out in turn.
    upload_ = Keep(readout, upload_);
    return upload_;
}

std::optional<std::int64_t> THistoryRecorder::RecordOpened(const QByteArray& bytes, const TUnitData& data,
                                                           std::int64_t mtime)
{
    // An opened file is no longer the upload, so a later save of it is kept as a file and not as a
    // replacement.
    upload_.reset();
    TNewReadout readout;
    readout.Bytes = bytes.toStdString();
    readout.Data = data;
    const TFileDate date = FileDateOf(readout.Bytes, mtime);
    readout.TakenAt = date.TakenAt;
    readout.Origin = date.Origin;
    readout.Source = TReadoutSource::File;
    return Keep(readout, std::nullopt);
}

// Function-local static: made on the first call and shared for the rest of the run.
THistoryRecorder& DesktopHistory()
{
    static THistoryRecorder recorder;
    return recorder;
}
