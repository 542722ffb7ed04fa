#pragma once
// The history of read-outs: one SQLite file that keeps every read-out of
// every unit, its data file byte for byte and the values the trends need.
// Several programs may write at once (WAL, a busy timeout, one transaction
// per change), and a program killed mid-write loses nothing already
// committed. No Qt.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "history/ReadoutValues.h"

struct sqlite3;

// The history cannot be opened, read or written; the message says which file
// and why, for the operator.
class EHistory : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TReadoutSource { Upload, File, Command };
const char* SourceName(TReadoutSource source);  // "upload", "file", "command"

// Where the time a read-out was taken comes from.
enum class TTakenAtOrigin {
    DataFile,  // line 8 of the data file
    FileTime,  // the file's modification time: line 8 could not be read
    Clock,     // the moment it was recorded (an upload)
};
const char* OriginName(TTakenAtOrigin origin);  // "date line", "file time", "clock"

struct TNewReadout {
    std::string Bytes;         // the data file exactly as saved or imported
    TUnitData Data;            // the record those bytes hold
    std::int64_t TakenAt = 0;  // seconds since 1970-01-01 UTC
    TTakenAtOrigin Origin = TTakenAtOrigin::Clock;
    TReadoutSource Source = TReadoutSource::Command;
};

struct TAddResult {
    std::int64_t Id = 0;
    bool Added = false;  // false: the same bytes were already kept under Id
};

// One kept read-out without its bytes.
struct TReadoutRow {
    std::int64_t Id = 0;
    std::string Unit;
    std::int64_t TakenAt = 0;
    TTakenAtOrigin Origin = TTakenAtOrigin::Clock;
    TReadoutSource Source = TReadoutSource::Command;
    bool AfterService = false;  // the operator marked it as taken after a service
    int Segment = 0;            // counts up where the cycle counter fell (see Readouts)
    TReadoutValues Values;
};

struct TUnitSummary {
    std::string Name;
    int Count = 0;
    std::int64_t First = 0, Last = 0;  // TakenAt of the first and the last read-out
};

// Puts the database into write-ahead logging, trying again while another
// program holds the file, up to the busy timeout; SQLite's result code.
int SwitchToWal(sqlite3* db, int busyTimeoutMs);

class THistoryStore {
public:
    // The schema this program writes. A file of a newer one is refused.
    static constexpr int SchemaVersion = 1;

    // $XDG_DATA_HOME/quadrelix/history.sqlite, or ~/.local/share/... when the
    // variable is unset or not absolute.
    static std::string DefaultPath();

    // Opens the file, creating it and its folder when missing, and brings an
    // older schema up to date. Throws EHistory when it is no history database,
    // was written by a newer program (the file is then left untouched), or
    // cannot be opened.
    explicit THistoryStore(const std::string& path);
    ~THistoryStore();
    THistoryStore(const THistoryStore&) = delete;
    THistoryStore& operator=(const THistoryStore&) = delete;

    const std::string& Path() const { return path_; }

    // The open connection, for tables kept beside the history's in the same
    // file (the gateway's outbox): what they write inside a TBatch commits or
    // rolls back together with the history's change.
    sqlite3* Connection() const { return db_; }

    // Keeps a read-out under the unit of its location; the same bytes are kept
    // once. Throws EHistory.
    TAddResult Add(const TNewReadout& readout);

    // The read-out `id` becomes `readout` (File > Save: the uploaded read-out,
    // now with its location and description). When those bytes are already
    // kept under another id, `id` goes and that one stays; when `id` is gone,
    // the read-out is added. Returns where it is kept.
    TAddResult Replace(std::int64_t id, const TNewReadout& readout);

    // Groups many changes into one transaction (an import), so that they are
    // written at once; a change that fails rolls back only when the caller
    // lets the exception pass (the destructor rolls back what is not committed).
    class TBatch {
    public:
        explicit TBatch(THistoryStore& store);
        ~TBatch();
        void Commit();
        TBatch(const TBatch&) = delete;
        TBatch& operator=(const TBatch&) = delete;

    private:
        THistoryStore& store_;
        bool open_ = true;
    };

    // The data file of a read-out, byte for byte.
    std::optional<std::string> Bytes(std::int64_t id);
    std::optional<TReadoutRow> Readout(std::int64_t id);
    // Every unit with its count and dates, by name.
    std::vector<TUnitSummary> Units();
    // One unit's read-outs, oldest first. A cycle counter lower than the one
    // before starts a new segment (the unit was exchanged or reset).
    std::vector<TReadoutRow> Readouts(const std::string& unit);
    // Marks (or unmarks) a read-out as the first after a service: the health
    // rules take it as their baseline. False when there is no such read-out.
    bool SetAfterService(std::int64_t id, bool afterService);

private:
    void Exec(const char* sql);
    int StoredVersion();
    void SwitchToWal();
    void Migrate();
    std::optional<std::int64_t> FindBytes(const std::string& bytes, std::uint64_t digest);
    std::int64_t UnitId(const std::string& name);
    std::int64_t Insert(const TNewReadout& readout, std::uint64_t digest);
    [[noreturn]] void Fail(const std::string& what);

    std::string path_;
    sqlite3* db_ = nullptr;
    int batchDepth_ = 0;
};
