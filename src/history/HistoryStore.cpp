#include "history/HistoryStore.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "history/Forwarder.h"
#include "history/PgHistoryStore.h"
#include "history/SqliteHistoryStore.h"
#include "history/Trend.h"

const char* SourceName(TReadoutSource source)
{
    switch (source) {
    case TReadoutSource::Upload: return "upload";
    case TReadoutSource::File: return "file";
    case TReadoutSource::Command: return "command";
    }
    return "?";
}

const char* OriginName(TTakenAtOrigin origin)
{
    switch (origin) {
    case TTakenAtOrigin::DataFile: return "date line";
    case TTakenAtOrigin::FileTime: return "file time";
    case TTakenAtOrigin::Clock: return "clock";
    }
    return "?";
}

const char* NamedByText(bool named) { return named ? "name" : "location"; }

TUnitKey TNewReadout::Unit() const
{
    if (!UnitName.empty())
        return {UnitName, true};
    return {UnitNameOf(Data.Location), false};
}

std::vector<TTrendRow> IHistoryStore::Trend(const TUnitKey& unit) { return TrendOf(Readouts(unit)); }

std::string DefaultHistoryPath()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && home[0] ? home : ".") + "/.local/share";
    }
    return base + "/quadrelix/history.sqlite";
}

std::unique_ptr<IHistoryStore> OpenHistoryStore(const std::string& where)
{
    if (IsServerDatabase(where))
        return std::make_unique<TPgHistoryStore>(where);
    return std::make_unique<TSqliteHistoryStore>(where.empty() ? DefaultHistoryPath() : where);
}

std::optional<TUnitKey> FindUnit(IHistoryStore& store, const std::string& name)
{
    std::optional<TUnitKey> found;
    for (const auto& u : store.Units())
        if (u.Unit.Name == name && (!found || u.Unit.Named))
            found = u.Unit;
    return found;
}

std::string ThisHost()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return {};
    return name;
}
