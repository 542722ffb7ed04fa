#pragma once
// The history of read-outs behind one interface: every read-out of every
// unit, its data file byte for byte and the values the trends need, the
// units, the segments and the service marks. The local SQLite file is one
// store (SqliteHistoryStore.h); a server may be another. No Qt, and no
// backend's types.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/ReadoutValues.h"
#include "history/SqlStatement.h"

struct TTrendRow;

enum class TReadoutSource { Upload, File, Command };
const char* SourceName(TReadoutSource source);  // "upload", "file", "command"

// Where the time a read-out was taken comes from.
enum class TTakenAtOrigin {
    DataFile,  // line 8 of the data file
    FileTime,  // the file's modification time: line 8 could not be read
    Clock,     // the moment it was recorded (an upload)
};
const char* OriginName(TTakenAtOrigin origin);  // "date line", "file time", "clock"

// Which unit a read-out belongs to: the name the user gave it (the
// inventory's name, --unit), or else its location. A named unit and a
// location of the same text are two units.
struct TUnitKey {
    std::string Name;
    bool Named = false;  // false: Name is the location (UnitNameOf)
    bool operator==(const TUnitKey&) const = default;
};
// "by name" or "by location", as the list shows it.
const char* NamedByText(bool named);

struct TNewReadout {
    std::string Bytes;         // the data file exactly as saved or imported
    TUnitData Data;            // the record those bytes hold
    std::int64_t TakenAt = 0;  // seconds since 1970-01-01 UTC
    TTakenAtOrigin Origin = TTakenAtOrigin::Clock;
    TReadoutSource Source = TReadoutSource::Command;
    std::string UnitName;  // the user's name for the unit; empty: its location names it
    std::string Port;      // where it was read: "COM3", a device, a network port; empty: a file
    std::string Host;      // the PC it was read or kept on

    TUnitKey Unit() const;
};

struct TAddResult {
    std::int64_t Id = 0;
    bool Added = false;  // false: the same bytes were already kept under Id
};

// One kept read-out without its bytes.
struct TReadoutRow {
    std::int64_t Id = 0;
    TUnitKey Unit;
    std::string Location, Port, Host;
    std::int64_t TakenAt = 0;
    TTakenAtOrigin Origin = TTakenAtOrigin::Clock;
    TReadoutSource Source = TReadoutSource::Command;
    bool AfterService = false;  // the operator marked it as taken after a service
    int Segment = 0;            // counts up where the cycle counter fell (see Readouts)
    TReadoutValues Values;
};

struct TUnitSummary {
    TUnitKey Unit;
    int Count = 0;
    std::int64_t First = 0, Last = 0;  // TakenAt of the first and the last read-out
    std::string Location, Port, Host;  // of the last read-out
};

// What changes whenever a read-out is kept, replaced or marked after a
// service, by any program: a window that watches the history asks for it
// often and reads the history again only when it changed.
struct THistoryMark {
    std::int64_t Count = 0;   // read-outs kept
    std::int64_t Newest = 0;  // the highest id (a replaced read-out gets a new one)
    std::int64_t Marked = 0;  // read-outs marked after a service
    bool operator==(const THistoryMark&) const = default;
};

class IHistoryStore {
public:
    virtual ~IHistoryStore() = default;

    // The connection underneath, for a transaction over several changes (an
    // import) and for tables kept beside the history's (the gateway's outbox):
    // what they write inside a TSqlTransaction of it commits or rolls back
    // together with the history's changes.
    virtual TSqlDatabase& Database() = 0;
    const std::string& Where() { return Database().Where(); }

    // Keeps a read-out under its unit; the same bytes are kept once.
    virtual TAddResult Add(const TNewReadout& readout) = 0;
    // The read-out `id` becomes `readout` (File > Save: the uploaded read-out,
    // now with its location and description). When those bytes are already
    // kept under another id, `id` goes and that one stays; when `id` is gone,
    // the read-out is added. Returns where it is kept.
    virtual TAddResult Replace(std::int64_t id, const TNewReadout& readout) = 0;

    // The data file of a read-out, byte for byte.
    virtual std::optional<std::string> Bytes(std::int64_t id) = 0;
    virtual std::optional<TReadoutRow> Readout(std::int64_t id) = 0;
    // Every unit with its count and dates, by name.
    virtual std::vector<TUnitSummary> Units() = 0;
    // Every unit, by name, without counting its read-outs; by default from
    // Units.
    virtual std::vector<TUnitKey> UnitKeys();
    // One unit's read-outs, oldest first. A cycle counter lower than the one
    // before starts a new segment (the unit was exchanged or reset).
    virtual std::vector<TReadoutRow> Readouts(const TUnitKey& unit) = 0;
    // One unit's trend (Trend.h), oldest first; by default made of Readouts,
    // a server may give it at once.
    virtual std::vector<TTrendRow> Trend(const TUnitKey& unit);
    // The trends of `units`, in that order (none for a unit without
    // read-outs); by default one Trend each, a database reads them at once.
    virtual std::vector<std::vector<TTrendRow>> Trends(const std::vector<TUnitKey>& units);
    // Marks (or unmarks) a read-out as the first after a service: the health
    // rules take it as their baseline. False when there is no such read-out.
    virtual bool SetAfterService(std::int64_t id, bool afterService) = 0;
    // One quick question, however large the history.
    virtual THistoryMark Mark() = 0;
};

// $XDG_DATA_HOME/quadrelix/history.sqlite, or ~/.local/share/... when the
// variable is unset or not absolute.
std::string DefaultHistoryPath();

// The store at `where`: a file (empty: DefaultHistoryPath()), or the plant's
// server when it is a libpq URI or key=value string. Throws EHistory.
std::unique_ptr<IHistoryStore> OpenHistoryStore(const std::string& where = {});

// The unit a name given on a command line or in a window means: the unit of
// that name, else the location of that text; failing both, the one unit
// whose name is that text in another case. Nothing when there is none, or
// when two names differ from the text only in case.
std::optional<TUnitKey> FindUnit(IHistoryStore& store, const std::string& name);

// Names of units that the text may have meant (containing it, or a letter or
// two away, case aside), nearest first, at most five: the suggestion when
// FindUnit finds nothing.
std::vector<std::string> NearUnitNames(IHistoryStore& store, const std::string& name);

// This PC's name, as the history keeps it beside each read-out.
std::string ThisHost();
