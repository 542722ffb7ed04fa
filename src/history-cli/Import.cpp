/*
 * Imports saved data files into the history. Collect turns the given paths into one list of files,
 * with each folder replaced by the .csv files below it in sorted order. ReadFile and ReadDataFile
 * then check each file, and KeepReadout stores the ones accepted. The work runs in transactions of
 * at most BatchSize files, committed one after another. Refusals and date notes are collected
 * while the import runs and printed only after the progress bar is finished, so messages never
 * break the bar's line.
 */
#include "history-cli/Import.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "print/FileDate.h"
#include "history/Keeper.h"
#include "unit/DataFile.h"
#include "unit/SystemTexts.h"

namespace fs = std::filesystem;

namespace {

// Larger files are no data file (as File > Open has it).
constexpr std::uintmax_t MaxFileSize = 16 * 1024 * 1024;
// Files per transaction: short enough that another writer is never kept
// waiting long, long enough that an import is not one commit per file.
constexpr int BatchSize = 200;

// The extension is compared in lower case, so .CSV and .Csv count too; the unsigned char cast
// keeps tolower defined for bytes above 127.
bool IsCsv(const fs::path& p)
{
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".csv";
}

// One entry of the import list. A folder that cannot be searched is still listed, with Missing
// set, so it is counted as refused in its place instead of being dropped.
struct TCandidate {
    std::string Path;
    std::string Missing;  // set: the path could not be searched or opened
};

// Folders are walked recursively, skipping those without permission, and their files are sorted by
// full path. Any other path, including one that does not exist, is passed on as given for ReadFile
// to refuse. When a walk fails partway, the error entry comes before the files found up to then,
// and those are still imported.
std::vector<TCandidate> Collect(const std::vector<std::string>& paths)
{
    std::vector<TCandidate> files;
    for (const auto& path : paths) {
        std::error_code ec;
        // With an error_code, is_directory returns false instead of throwing when the path is
        // missing or cannot be examined.
        if (fs::is_directory(path, ec)) {
            std::vector<std::string> found;
            fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
            for (; !ec && it != end; it.increment(ec))
                if (IsCsv(it->path()) && it->is_regular_file(ec))
                    found.push_back(it->path().string());
            if (ec)
                files.push_back({path, "the folder cannot be searched: " + ec.message()});
            std::sort(found.begin(), found.end());
            for (auto& f : found)
                files.push_back({std::move(f), {}});
        } else {
            files.push_back({path, {}});
        }
    }
    return files;
}

// Result of reading one file. A non-null Refusal means refused, with Reason giving the detail.
// Mtime is set only once the path is known to be a regular file.
struct TRead {
    std::string Bytes;
    const char* Refusal = nullptr;  // the system's text when refused
    std::string Reason;
    std::int64_t Mtime = 0;
};

// stat runs before opening, so folders and oversized files are refused with their own reason and
// never read. Bytes holds the whole file in binary mode. An I/O error while reading sets badbit
// and refuses the file.
TRead ReadFile(const std::string& path)
{
    TRead r;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        r.Refusal = SystemText::CannotOpenFile;
        r.Reason = std::strerror(errno);
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.Refusal = SystemText::CannotOpenFile;
        r.Reason = S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file";
        return r;
    }
    r.Mtime = st.st_mtime;
    // A file of 16777217 bytes is refused; one of exactly 16777216 bytes passes.
    if (static_cast<std::uintmax_t>(st.st_size) > MaxFileSize) {
        r.Refusal = SystemText::ReadFileError;
        r.Reason = "larger than 16 MiB, no data file";
        return r;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        r.Refusal = SystemText::CannotOpenFile;
        r.Reason = std::strerror(errno);
        return r;
    }
    r.Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        r.Refusal = SystemText::ReadFileError;
        r.Reason = "reading failed";
    }
    return r;
}

// Redraws the bar in place after a carriage return. Example: 50 of 200 files gives 30*50/200 =
// 7.5, truncated to 7 '#'. With no stream or no files nothing is drawn, which also avoids dividing
// by zero.
void Progress(std::FILE* out, std::size_t done, std::size_t total)
{
    if (!out || total == 0)
        return;
    constexpr int Width = 30;
    const int filled = static_cast<int>(Width * done / total);
    std::fprintf(out, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(), std::string(Width - filled, ' ').c_str(),
                 done, total);
    std::fflush(out);
}

}  // namespace

// Every file ends as exactly one of Added, Known or Refused. The bar is drawn before each file is
// handled, so it reaches the total only in the final call after the loop.
TImportOutcome ImportPaths(IHistoryStore& store, const std::vector<std::string>& paths, std::FILE* messages,
                           std::FILE* progress)
{
    TImportOutcome outcome;
    const auto files = Collect(paths);
    std::vector<std::string> notes;
    std::size_t done = 0;
    // One transaction per pass of this loop; the inner loop moves the shared index done, so a
    // batch ends after BatchSize files or at the end of the list.
    while (done < files.size()) {
        TSqlTransaction batch(store.Database());
        for (int n = 0; n < BatchSize && done < files.size(); ++n, ++done) {
            Progress(progress, done, files.size());
            const auto& file = files[done];
            if (!file.Missing.empty()) {
                ++outcome.Refused;
                notes.push_back(file.Path + ": " + SystemText::CannotOpenFile + " (" + file.Missing + ")");
                continue;
            }
            TRead read = ReadFile(file.Path);
            TNewReadout readout;
            if (!read.Refusal) {
                try {
                    ReadDataFile(read.Bytes, readout.Data);
                    // A file that parses but yields no recognised value is refused as well, since
                    // nothing of it would enter the history.
                    if (!readout.Data.Reached.Any()) {
                        read.Refusal = SystemText::ReadFileError;
                        read.Reason = "no line of it is a value of a data file";
                    }
                } catch (const EDataFileRead& e) {
                    read.Refusal = SystemText::ReadFileError;
                    read.Reason = e.what();
                }
            }
            if (read.Refusal) {
                ++outcome.Refused;
                notes.push_back(file.Path + ": " + read.Refusal +
                                (read.Reason.empty() ? "" : " (" + read.Reason + ")"));
                continue;
            }
            // FileDateOf is given both the bytes and the modification time; its Note, when set, is
            // reported only for read-outs that were added.
            const TFileDate date = FileDateOf(read.Bytes, read.Mtime);
            readout.Bytes = std::move(read.Bytes);
            readout.TakenAt = date.TakenAt;
            readout.Origin = date.Origin;
            readout.Source = TReadoutSource::File;
            // Judged when shown: judging each of thousands of files against its
            // unit's trend as it comes would read the trend again each time.
            TKeepOptions keep;
            keep.Judge = false;
            const TKept added = KeepReadout(store, readout, keep);
            // A read-out the history already holds counts as Known, not as refused.
            ++(added.Added ? outcome.Added : outcome.Known);
            if (added.Added && !date.Note.isEmpty())
                notes.push_back(file.Path + ": " + date.Note.toStdString());
        }
        // An exception from KeepReadout leaves the loop before this Commit, so that batch is not
        // committed here and the exception reaches the caller.
        batch.Commit();
    }
    // A last full bar, then a newline, so the notes below start on a line of their own.
    if (progress && !files.empty()) {
        Progress(progress, files.size(), files.size());
        std::fputc('\n', progress);
    }
    for (const auto& note : notes)
        std::fprintf(messages, "quadrelix-history: %s\n", note.c_str());
    return outcome;
}
