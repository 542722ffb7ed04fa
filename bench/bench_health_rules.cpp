// The stop-drift rule's figures by simulation with fixed seeds: how often it
// flags a stable unit, and after how many read-outs it raises a step of one
// and two single-stop scatters and the steady drift of a wearing unit.
// A unit's stops scatter about the read-out's mean; that mean wanders a
// little from read-out to read-out (air pressure, temperature), drawn afresh
// for each read-out. Angles are rounded to the unit's 0.1 deg steps.
// Run: bench_health_rules [series per case] (default 400)

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "history/Health.h"
#include "history/Trend.h"

namespace {

class TDraw {
public:
    explicit TDraw(unsigned seed) : random_(seed) {}
    // Box-Muller on the engine's raw output: the same figures on every library.
    double Normal()
    {
        const double u1 = (static_cast<double>(random_()) + 1) / 4294967297.0;
        const double u2 = static_cast<double>(random_()) / 4294967296.0;
        return std::sqrt(-2 * std::log(u1)) * std::cos(2 * M_PI * u2);
    }

private:
    std::mt19937 random_;
};

struct TModel {
    double Scatter;  // single stops about the read-out's mean, deg
    double Wander;   // the read-out's mean about the unit's, deg
};

// One read-out: only the forward stop angles carry figures.
TTrendRow Readout(TDraw& draw, const TModel& m, double mean)
{
    const double readoutMean = mean + m.Wander * draw.Normal();
    std::array<double, AngleRowCount> stops{};
    for (auto& a : stops)
        a = std::round((readoutMean + m.Scatter * draw.Normal()) * 10) / 10;
    TTrendRow t;
    t.StopFrw = AngleStatsOf(stops);
    t.CycleMedian = t.CycleP90 = t.RecentCycleMedian = std::nan("");
    return t;
}

// The read-outs of one series: the baseline, then `after` more whose mean
// moves by shift(k) at the k-th after the baseline (k = 1, 2, ...).
template <class TShift>
std::vector<TTrendRow> Series(TDraw& draw, const TModel& m, int baseline, int after, TShift shift)
{
    std::vector<TTrendRow> trend;
    for (int i = 0; i < baseline + after; ++i)
        trend.push_back(Readout(draw, m, i < baseline ? 0.0 : shift(i - baseline + 1)));
    return trend;
}

THealthLevel DriftLevel(const std::vector<TTrendRow>& trend, std::size_t index, const THealthLimits& limits)
{
    for (const auto& f : HealthOf(trend, index, limits).Findings)
        if (std::string_view(f.Rule) == "stop-drift-frw")
            return f.Level;
    return THealthLevel::Pass;
}

struct TOutcome {
    int Judged = 0, Warned = 0, Alarmed = 0;  // read-outs after the baseline, and how many were raised
    int FirstWarn = 0, FirstAlarm = 0;        // the k-th read-out after the baseline first raised; 0: none
};

TOutcome Judge(const std::vector<TTrendRow>& trend, int baseline, const THealthLimits& limits)
{
    TOutcome o;
    for (std::size_t i = baseline; i < trend.size(); ++i) {
        const THealthLevel level = DriftLevel(trend, i, limits);
        const int k = static_cast<int>(i) - baseline + 1;
        ++o.Judged;
        if (level != THealthLevel::Pass) {
            ++o.Warned;
            o.FirstWarn = o.FirstWarn ? o.FirstWarn : k;
        }
        if (level == THealthLevel::Alarm) {
            ++o.Alarmed;
            o.FirstAlarm = o.FirstAlarm ? o.FirstAlarm : k;
        }
    }
    return o;
}

struct TStable {
    double WarnShare = 0, AlarmShare = 0;              // of the judged read-outs
    double SeriesWarnShare = 0, SeriesAlarmShare = 0;  // series with any
};

TStable Stable(const TModel& m, const THealthLimits& limits, int series, int length, unsigned seed)
{
    const int baseline = static_cast<int>(limits[THealthSetting::BaselineReadouts]);
    TStable s;
    long judged = 0, warned = 0, alarmed = 0;
    for (int n = 0; n < series; ++n) {
        TDraw draw(seed + static_cast<unsigned>(n));
        const TOutcome o = Judge(Series(draw, m, baseline, length, [](int) { return 0.0; }), baseline, limits);
        judged += o.Judged;
        warned += o.Warned;
        alarmed += o.Alarmed;
        s.SeriesWarnShare += o.Warned > 0;
        s.SeriesAlarmShare += o.Alarmed > 0;
    }
    s.WarnShare = 100.0 * static_cast<double>(warned) / static_cast<double>(judged);
    s.AlarmShare = 100.0 * static_cast<double>(alarmed) / static_cast<double>(judged);
    s.SeriesWarnShare *= 100.0 / series;
    s.SeriesAlarmShare *= 100.0 / series;
    return s;
}

// Read-outs after the baseline until the first warning and alarm: median and
// 90th percentile; "-" where more than the share of series raised nothing.
struct TDelay {
    std::vector<int> Warn, Alarm;
};

std::string Quantile(std::vector<int> v, double p, int none)
{
    std::sort(v.begin(), v.end(), [](int a, int b) { return (a ? a : 1 << 30) < (b ? b : 1 << 30); });
    const int k = v[static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1];
    return k ? std::to_string(k) : ">" + std::to_string(none);
}

template <class TShift>
TDelay Delay(const TModel& m, const THealthLimits& limits, int series, int after, unsigned seed, TShift shift)
{
    const int baseline = static_cast<int>(limits[THealthSetting::BaselineReadouts]);
    TDelay d;
    for (int n = 0; n < series; ++n) {
        TDraw draw(seed + static_cast<unsigned>(n));
        const TOutcome o = Judge(Series(draw, m, baseline, after, shift), baseline, limits);
        d.Warn.push_back(o.FirstWarn);
        d.Alarm.push_back(o.FirstAlarm);
    }
    return d;
}

std::string MedianAndP90(const std::vector<int>& v, int after)
{
    return Quantile(v, 0.5, after) + "/" + Quantile(v, 0.9, after);
}

constexpr int kLength = 100;  // read-outs judged after the baseline in a stable series
constexpr int kAfter = 30;    // read-outs looked at after a step or the onset of a drift

void PrintTable(const THealthLimits& limits, int series)
{
    std::printf("| scatter | wander | warn, of read-outs | alarm, of read-outs | series of %d with a warn | with an "
                "alarm | step 1 scatter: warn | alarm | step 2 scatters: warn | alarm |\n",
                kLength);
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    const TModel models[] = {{0.1, 0}, {0.1, 0.02}, {0.1, 0.05}, {0.5, 0}, {0.5, 0.05}, {0.5, 0.1}, {0.5, 0.2}};
    for (const TModel& m : models) {
        const TStable s = Stable(m, limits, series, kLength, 1000);
        const TDelay one = Delay(m, limits, series, kAfter, 2000, [&](int) { return m.Scatter; });
        const TDelay two = Delay(m, limits, series, kAfter, 3000, [&](int) { return 2 * m.Scatter; });
        std::printf("| %.2f\u00b0 | %.2f\u00b0 | %.2f %% | %.2f %% | %.1f %% | %.1f %% | %s | %s | %s | %s |\n",
                    m.Scatter, m.Wander, s.WarnShare, s.AlarmShare, s.SeriesWarnShare, s.SeriesAlarmShare,
                    MedianAndP90(one.Warn, kAfter).c_str(), MedianAndP90(one.Alarm, kAfter).c_str(),
                    MedianAndP90(two.Warn, kAfter).c_str(), MedianAndP90(two.Alarm, kAfter).c_str());
    }
}

void PrintIssueCase(const THealthLimits& limits, int series)
{
    const TModel m{0.5, 0};
    const TDelay d = Delay(m, limits, series, kAfter, 4000, [](int k) { return 0.25 * k; });
    std::printf("\nscatter 0.5\u00b0, no wander, the stop moving 0.25\u00b0 per read-out after the baseline: warn "
                "after %s (median/90 %%), alarm after %s read-outs\n",
                MedianAndP90(d.Warn, kAfter).c_str(), MedianAndP90(d.Alarm, kAfter).c_str());
}

// How the baseline's length and the warning limit trade quiet for speed.
void PrintChoices(int series)
{
    std::printf("\nbaseline read-outs and warning limit (alarm limit as set)\n");
    std::printf(
        "| scatter | wander | baseline | warn L | warn, of read-outs | series of %d with a warn | with an alarm | "
        "step 1 scatter: warn | alarm |\n",
        kLength);
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const TModel m : {TModel{0.5, 0.1}, TModel{0.5, 0.2}})
        for (const int baseline : {5, 8, 10, 12})
            for (const double warnL : {3.0, 3.5}) {
                THealthLimits limits;
                limits[THealthSetting::BaselineReadouts] = baseline;
                limits[THealthSetting::DriftWarnSpreads] = warnL;
                const TStable s = Stable(m, limits, series, kLength, 5000);
                const TDelay one = Delay(m, limits, series, kAfter, 6000, [&](int) { return m.Scatter; });
                std::printf("| %.2f\u00b0 | %.2f\u00b0 | %d | %.1f | %.2f %% | %.1f %% | %.1f %% | %s | %s |\n",
                            m.Scatter, m.Wander, baseline, warnL, s.WarnShare, s.SeriesWarnShare, s.SeriesAlarmShare,
                            MedianAndP90(one.Warn, kAfter).c_str(), MedianAndP90(one.Alarm, kAfter).c_str());
            }
}

}  // namespace

int main(int argc, char** argv)
{
    const int series = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
    const THealthLimits limits;
    std::printf("stop-drift rule with the defaults: baseline %g read-outs, weight %g, warn %g and alarm %g standard "
                "deviations, floor %g\u00b0 (alarm %g\u00b0); %d series per case, fixed seeds\n",
                limits[THealthSetting::BaselineReadouts], limits[THealthSetting::EwmaWeight],
                limits[THealthSetting::DriftWarnSpreads], limits[THealthSetting::DriftAlarmSpreads],
                limits[THealthSetting::DriftFloor], 2 * limits[THealthSetting::DriftFloor], series);
    std::printf("read-outs to raise a step: median/90th percentile, counted from the first after the baseline\n\n");
    PrintTable(limits, series);
    PrintIssueCase(limits, series);
    if (argc <= 2 || std::string_view(argv[2]) != "--no-choices")
        PrintChoices(series);
    return 0;
}
