#include "web/WebHistory.h"

#include <algorithm>
#include <filesystem>

#include "unit/DataFile.h"

namespace {

// Only reads: a history that is not there yet is not made here.
const std::string& Existing(const std::string& path)
{
    if (!std::filesystem::exists(path))
        throw EHistory("there is no history at " + path + " yet");
    return path;
}

}  // namespace

TWebHistory::TWebHistory(const std::string& path) : store_(OpenHistoryStore(Existing(path))) {}

TWebHistory::~TWebHistory() = default;

const std::string& TWebHistory::Path() const { return store_->Where(); }

std::vector<TUnitStatus> TWebHistory::Overview()
{
    std::lock_guard lock(mutex_);
    std::vector<TUnitStatus> units;
    std::map<std::string, TUnitStatus> judged;
    const auto summaries = store_->Units();
    // A change that added no read-out (a service mark, a read-out replaced)
    // may change any unit's health: then every unit is judged again.
    const std::int64_t version = Version();
    const std::string signature = UnitsSignature(summaries);
    if (version != judgedVersion_ && signature == judgedUnits_)
        judged_.clear();
    judgedVersion_ = version;
    judgedUnits_ = signature;
    for (const auto& summary : summaries) {
        auto& s = judged[summary.Unit.Name];
        const auto before = judged_.find(summary.Unit.Name);
        if (before != judged_.end() && before->second.Count == summary.Count &&
            before->second.Last.TakenAt == summary.Last) {
            s = std::move(before->second);
        } else {
            const auto rows = store_->Readouts(summary.Unit);
            if (rows.empty())
                continue;
            const auto trend = TrendOf(rows);
            s.Name = summary.Unit.Name;
            s.Count = summary.Count;
            s.Last = rows.back();
            s.Cycles = trend.back().Cycles;
            s.Health = HealthOf(trend, trend.size() - 1);
            s.BaselineId = trend[s.Health.Baseline].Id;
            s.BaselineTakenAt = trend[s.Health.Baseline].TakenAt;
        }
        units.push_back(s);
    }
    judged_ = std::move(judged);
    std::stable_sort(units.begin(), units.end(), [](const TUnitStatus& a, const TUnitStatus& b) {
        if (a.Health.Level != b.Health.Level)
            return static_cast<int>(a.Health.Level) > static_cast<int>(b.Health.Level);
        return a.Name < b.Name;
    });
    return units;
}

std::optional<TUnitHistory> TWebHistory::Unit(const std::string& name)
{
    std::lock_guard lock(mutex_);
    TUnitHistory u;
    u.Name = name;
    const auto key = FindUnit(*store_, name);
    if (!key)
        return std::nullopt;
    u.Rows = store_->Readouts(*key);
    if (u.Rows.empty())
        return std::nullopt;
    u.Trend = TrendOf(u.Rows);
    for (std::size_t i = 0; i < u.Trend.size(); ++i)
        u.Health.push_back(HealthOf(u.Trend, i));
    return u;
}

std::optional<TKeptReadout> TWebHistory::Readout(std::int64_t id, bool judge)
{
    std::lock_guard lock(mutex_);
    auto row = store_->Readout(id);
    auto bytes = store_->Bytes(id);
    if (!row || !bytes)
        return std::nullopt;
    TKeptReadout r;
    r.Row = std::move(*row);
    r.Bytes = std::move(*bytes);
    try {
        ReadDataFile(r.Bytes, r.Data);
    } catch (const EDataFileRead&) {
        // Kept bytes were read once when they were kept; the fields stay as a
        // fresh record has them should a later reader refuse them.
    }
    if (judge)
        r.Health = HealthOfKept(*store_, id);
    return r;
}

std::string TWebHistory::UnitsSignature(const std::vector<TUnitSummary>& units) const
{
    std::string f;
    for (const auto& u : units)
        f += u.Unit.Name + '\x1f' + std::to_string(u.Count) + '\x1f' + std::to_string(u.Last) + '\x1e';
    return f;
}

// SQLite's count of changes committed by other connections to the file; a
// store without one counts on the units' signature alone.
std::int64_t TWebHistory::Version()
{
    TSqlDatabase& db = store_->Database();
    if (db.Dialect() != TSqlDialect::SQLite)
        return 0;
    const auto statement = db.Prepare("PRAGMA data_version");
    if (!statement->Step())
        throw EHistory("cannot read the version of " + db.Where());
    return statement->Int(0);
}

std::string TWebHistory::Fingerprint()
{
    std::lock_guard lock(mutex_);
    return std::to_string(Version()) + '\x1d' + UnitsSignature(store_->Units());
}
