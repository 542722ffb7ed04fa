/*
 * Gives the history's enums their display names and supplies the default forms of IHistoryStore's
 * UnitKeys, Trend and Trends, built on the backend's own Units and Readouts. OpenHistoryStore
 * picks the backend: a string IsServerDatabase accepts opens TPgHistoryStore, and anything else
 * opens a SQLite file, the default path when the string is empty. FindUnit and NearUnitNames match
 * typed text against UnitKeys after folding case. NearUnitNames then ranks the candidates by edit
 * distance.
 */
#include "history/HistoryStore.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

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
    // Reached only for a value outside the three enumerators, such as one made by a cast.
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
    // A unit without a user's name is keyed by UnitNameOf of its location with Named false, so it
    // stays apart from a named unit of the same text.
    return {UnitNameOf(Data.Location), false};
}

std::vector<TTrendRow> IHistoryStore::Trend(const TUnitKey& unit) { return TrendOf(Readouts(unit)); }

std::vector<TUnitKey> IHistoryStore::UnitKeys()
{
    std::vector<TUnitKey> keys;
    for (const auto& u : Units())
        keys.push_back(u.Unit);
    return keys;
}

std::vector<std::vector<TTrendRow>> IHistoryStore::Trends(const std::vector<TUnitKey>& units)
{
    std::vector<std::vector<TTrendRow>> trends;
    for (const auto& unit : units)
        trends.push_back(Trend(unit));
    return trends;
}

std::string DefaultHistoryPath()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    // Only an absolute XDG_DATA_HOME counts; an unset, empty or relative one falls back to
    // $HOME/.local/share, and without HOME to ./.local/share.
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

namespace {

// Names are told apart without regard to case: "press 7" is "Press 7".
std::string Folded(std::string_view text)
{
    std::string folded(text);
    // The lambda takes unsigned char so that bytes above 127 never reach tolower as negative
    // values; multibyte letters are not folded.
    std::transform(folded.begin(), folded.end(), folded.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return folded;
}

// Letters to insert, delete or change to turn a into b.
std::size_t EditDistance(std::string_view a, std::string_view b)
{
    // One row of the Levenshtein table, reused: row[j] holds the distance from a's first i letters
    // to b's first j. Example: "prss" to "press" gives 1.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // diagonal keeps the previous row's value at j-1 before the loop overwrites it.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::optional<TUnitKey> FindUnit(IHistoryStore& store, const std::string& name)
{
    const std::string wanted = Folded(name);
    std::optional<TUnitKey> exact, folded;
    bool twoFolded = false;
    for (const auto& u : store.UnitKeys()) {
        // When a named unit and a location share the exact text, the named one wins whatever order
        // UnitKeys gives.
        if (u.Name == name && (!exact || u.Named))
            exact = u;
        else if (Folded(u.Name) == wanted) {
            // A case-folded match that differs in spelling from the one already found marks the
            // text as ambiguous; the same spelling under both keys prefers the named key.
            if (folded && folded->Name != u.Name)
                twoFolded = true;
            else if (!folded || u.Named)
                folded = u;
        }
    }
    // "press 7" with both "Press 7" and "PRESS 7" kept means neither.
    if (exact || twoFolded)
        return exact;
    return folded;
}

std::vector<std::string> NearUnitNames(IHistoryStore& store, const std::string& name)
{
    const std::string wanted = Folded(name);
    // Short texts allow one edit, longer ones two: "prss" matches "press" (distance 1).
    const std::size_t allowed = wanted.size() <= 4 ? 1 : 2;
    std::vector<std::pair<std::size_t, std::string>> near;
    for (const auto& u : store.UnitKeys()) {
        const std::string folded = Folded(u.Name);
        const std::size_t distance = EditDistance(folded, wanted);
        const bool contains = !wanted.empty() && folded.find(wanted) != std::string::npos;
        if (distance <= allowed || contains)
            near.emplace_back(contains ? std::min(distance, allowed) : distance, u.Name);
    }
    // Sorted by distance, then by name, so equal distances come out alphabetically.
    std::sort(near.begin(), near.end());
    std::vector<std::string> names;
    for (const auto& [distance, unit] : near)
        if (std::find(names.begin(), names.end(), unit) == names.end() && names.size() < 5)
            names.push_back(unit);
    return names;
}

std::string ThisHost()
{
    // gethostname is given one byte less than the buffer, so the zero from the initializer still
    // ends a truncated name.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return {};
    return name;
}
