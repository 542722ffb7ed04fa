/*
 * Judges one read-out of a unit's trend against a baseline made of the first read-outs of its
 * stretch, and gives each rule a finding with a level and a reason in words. HealthOf finds the
 * baseline's start with BaselineStart, packs the trend, the indices and the limits into a
 * TContext, and runs eleven rule calls in a fixed order. The report's level is the worst finding.
 * The angle and cycle-time rules pass without judging until the baseline holds as many read-outs
 * as BaselineReadouts asks, while the counter and fault-flag rules do not wait for it. Every
 * number the rules use comes from THealthLimits, filled from kDefaults.
 */
#include "history/Health.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "common/Numbers.h"
#include "history/HistoryStore.h"

namespace {

using S = THealthSetting;

// One table: every default and where it comes from.
constexpr std::array<THealthDefault, static_cast<std::size_t>(S::Count)> kDefaults = {{
    {S::BaselineReadouts, "baseline read-outs", 10, "read-outs",
     "the first read-outs of a segment or after a service. The spread of their means is estimated with 9 degrees "
     "of freedom; in the simulation (bench_health_rules) 5 or 8 let a quiet start flag stable units two to four "
     "times as often, 12 gains little over 10, and each more delays the first judgment by a read-out"},
    {S::EwmaWeight, "EWMA weight", 0.2, "",
     "the textbook weight for small persistent shifts (0.05 to 0.25 is the usual range for EWMA charts)"},
    {S::DriftWarnSpreads, "stop-angle drift warn", 3.5, "standard deviations",
     "of the smoothed mean; the L of EWMA control charts (NIST/SEMATECH e-Handbook 6.3.2.4), 3.5 rather than the "
     "textbook 3 because the baseline's spread is itself estimated: with 3, a fifth of stable units wandering "
     "0.1 deg warned within 100 read-outs in the simulation, with 3.5 a tenth, and a step of one single-stop "
     "scatter is still raised by the second read-out"},
    {S::DriftAlarmSpreads, "stop-angle drift alarm", 5, "standard deviations",
     "our choice: about 1 % of stable units alarm within 100 read-outs in the simulation, yet a stop moving "
     "0.25 deg per read-out alarms at the third (bench_health_rules)"},
    {S::DriftFloor, "smallest stop-angle drift", 0.1, "deg",
     "one 0.1 deg step in which the unit reports its angles: a plant may set what it cares about; the alarm "
     "needs twice it"},
    {S::SpreadFloor, "smallest baseline spread", 0.05, "deg",
     "half the 0.1 deg step in which the unit reports its angles: a baseline without scatter must not make every "
     "change an alarm"},
    {S::SpreadWarnRatio, "stop-angle spread warn", 1.5, "x baseline",
     "as asked for this rule; it must hold in two read-outs in a row, since the spread of 50 angles scatters by "
     "about 10 % from one read-out to the next and one scattered read-out is no trend"},
    {S::SpreadAlarmRatio, "stop-angle spread alarm", 2.5, "x baseline", "our choice, well beyond the warning"},
    {S::BrakeWarnMargin, "brake-angle warn margin", 1.0, "deg",
     "our choice: ten steps of the unit's 0.1 deg resolution, about 10 % of a typical brake angle"},
    {S::BrakeAlarmMargin, "brake-angle alarm margin", 2.0, "deg", "twice the warning margin (our choice)"},
    {S::BrakeMeanNoise, "brake-angle mean noise", 3, "standard deviations",
     "the margin of the mean widens by this many standard deviations of the difference between a read-out's mean "
     "and the baseline's (a read-out's mean scatters by the larger of the single angles' scatter over the root of "
     "50 and the spread of the baseline's means), so that a unit with a wide brake scatter is not flagged for "
     "chance; the margin of the largest widens by as many spreads of the baseline's largest, where more than below"},
    {S::BrakeMaxSpreads, "brake-angle maximum noise", 2, "baseline spreads",
     "the largest of 50 angles moves by about half a spread between read-outs; the margin of the largest (which "
     "must hold in two read-outs in a row) widens by this many spreads"},
    {S::CycleWarnShift, "cycle-time median shift warn", 10, "%", "as asked for this rule"},
    {S::CycleAlarmShift, "cycle-time median shift alarm", 25, "%", "our choice"},
    {S::RateMinCycles, "fewest cycles for a rate", 1000, "cycles",
     "a rate per 1,000 cycles is only read over at least 1,000 of them"},
    {S::RateWarnFactor, "counter rate warn factor", 2, "x baseline", "our choice: the rate has doubled"},
    {S::RateWarnFloor, "counter rate warn rise", 1, "per 1,000 cycles",
     "our choice: a single event among a thousand cycles is no trend"},
    {S::RateAlarmFactor, "counter rate alarm factor", 5, "x baseline", "our choice"},
    {S::RateAlarmFloor, "counter rate alarm rise", 5, "per 1,000 cycles", "our choice"},
}};

// Angles in reasons carry two decimals and a degree sign: 0.1 is written 0.10°.
std::string Deg(double v) { return FormatFixed(v, 2) + "\u00b0"; }
std::string Fixed(double v, int decimals = 2) { return FormatFixed(v, decimals); }

// Ranks by the enum's numbers, Pass 0, Warn 1, Alarm 2.
THealthLevel Worse(THealthLevel a, THealthLevel b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

// A value counts only when strictly above a limit: against a 0.1 warning limit, exactly 0.1 still
// passes.
THealthLevel Grade(double value, double warnLimit, double alarmLimit)
{
    if (value > alarmLimit)
        return THealthLevel::Alarm;
    if (value > warnLimit)
        return THealthLevel::Warn;
    return THealthLevel::Pass;
}

// Holds the trend and the limits by reference, so it must not outlive them.
struct TContext {
    const std::vector<TTrendRow>& Trend;
    std::size_t Base, Index;
    std::size_t Rows, Needed;  // the baseline's rows up to Index, and how many it takes
    const THealthLimits& L;
    // Rows never exceeds Needed, as HealthOf caps it, so complete means exactly Needed rows.
    bool Complete() const { return Rows >= Needed; }
    // While the baseline is filling, this is Index + 1. Once it is complete, the rows from here to
    // Index are the ones after the baseline, and there are none when Index is its last row.
    std::size_t BaseEnd() const { return Base + Rows; }  // one past the baseline's last row
    const TTrendRow& base() const { return Trend[Base]; }
    const TTrendRow& now() const { return Trend[Index]; }
};

// One rule's limits: the value and how it came about, for the reason.
struct TLimit {
    double Value;
    std::string Text;
};

// The limit of the grade given: a pass names the warning limit, a warning
// both, an alarm the alarm limit.
std::string LimitPhrase(THealthLevel level, const TLimit& warn, const TLimit& alarm)
{
    switch (level) {
    case THealthLevel::Pass: return "warn beyond " + warn.Text;
    case THealthLevel::Warn: return "beyond the warning limit " + warn.Text + ", alarm beyond " + alarm.Text;
    case THealthLevel::Alarm: return "beyond the alarm limit " + alarm.Text;
    }
    // Reached only for a value outside the three levels; the phrase is then empty.
    return {};
}

THealthLevel Grade(double value, const TLimit& warn, const TLimit& alarm)
{
    return Grade(value, warn.Value, alarm.Value);
}

// A multiple of a standard deviation, but never below a floor.
TLimit SigmaLimit(double spreads, double sd, double floor)
{
    // With 3.5 spreads and sd 0.02°, 0.07° is under a 0.1° floor, so the limit is 0.10° and the
    // text says it is the floor.
    if (spreads * sd >= floor)
        return {spreads * sd, Deg(spreads * sd) + " (" + Fixed(spreads, 1) + " x " + Deg(sd) + ")"};
    return {floor, Deg(floor) + " (the floor)"};
}

// Always Pass, saying how far the baseline has filled, e.g. 4 of 10 read-outs.
THealthFinding Gathering(const TContext& c, const char* rule, const char* what)
{
    return {rule, THealthLevel::Pass,
            std::string(what) + ": baseline " + std::to_string(c.Rows) + " of " + std::to_string(c.Needed) +
                " read-outs, not judged until it is complete"};
}

// Sorts its own copy. Empty gives NaN, which CycleTime tests for; an even count averages the
// middle two, so 1, 2, 3, 4 gives 2.5.
double Median(std::vector<double> v)
{
    if (v.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The baseline's figures of one angle list, over its read-outs.
struct TBaselineAngles {
    // MeanAbs averages the sizes of the means, so forward and backward signs cannot cancel; Brake
    // compares with it.
    double Mean = 0, MeanAbs = 0, MeanSpread = 0;  // of the read-outs' means
    double Within = 0;                             // single angles' scatter, pooled, at least the floor
    double MaxAbs = 0, MaxAbsSpread = 0;           // of the read-outs' largest magnitudes
    double MeanSd = 0;                             // a read-out's mean: the larger of Within / sqrt(n) and MeanSpread
};

// Divides by n - 1; fewer than two values give 0.
double SampleSpread(const std::vector<double>& v, double mean)
{
    if (v.size() < 2)
        return 0;
    double squares = 0;
    for (const double x : v)
        squares += (x - mean) * (x - mean);
    return std::sqrt(squares / static_cast<double>(v.size() - 1));
}

// The member pointer picks which angle list of each baseline row is read, so one function serves
// stop and brake, forward and backward.
TBaselineAngles BaselineOf(const TContext& c, TAngleStats TTrendRow::*stats)
{
    std::vector<double> means, maxima;
    double squares = 0;
    for (std::size_t i = c.Base; i < c.BaseEnd(); ++i) {
        const TAngleStats& a = c.Trend[i].*stats;
        means.push_back(a.Mean);
        maxima.push_back(a.MaxAbs);
        squares += a.Spread * a.Spread;
    }
    const double n = static_cast<double>(means.size());
    TBaselineAngles b;
    for (std::size_t i = 0; i < means.size(); ++i) {
        b.Mean += means[i] / n;
        b.MeanAbs += std::fabs(means[i]) / n;
        b.MaxAbs += maxima[i] / n;
    }
    b.MeanSpread = SampleSpread(means, b.Mean);
    b.MaxAbsSpread = SampleSpread(maxima, b.MaxAbs);
    // Pooling averages variances, not spreads: spreads of 0.1 and 0.3 pool to the root of 0.05,
    // about 0.224.
    b.Within = std::max(std::sqrt(squares / n), c.L[S::SpreadFloor]);
    // A read-out's mean is taken to scatter at least as much as the baseline's means did, even
    // when the pooled single-angle scatter suggests less.
    b.MeanSd = std::max(b.Within / std::sqrt(static_cast<double>(AngleRowCount)), b.MeanSpread);
    return b;
}

// An EWMA chart of the read-outs' means after the baseline (NIST/SEMATECH
// e-Handbook 6.3.2.4), started at the baseline's mean.
THealthFinding StopDrift(const TContext& c, TAngleStats TTrendRow::*stats, const char* rule, const char* what)
{
    if (!c.Complete())
        return Gathering(c, rule, what);
    const TBaselineAngles b = BaselineOf(c, stats);
    const double lambda = c.L[S::EwmaWeight];
    // One smoothing step is taken per read-out after the baseline, up to the judged one. At the
    // baseline's last row no step is taken, the offset is 0 and it passes.
    double ewma = b.Mean;
    for (std::size_t i = c.BaseEnd(); i <= c.Index; ++i)
        ewma = lambda * (c.Trend[i].*stats).Mean + (1 - lambda) * ewma;
    // The chart's variance after i read-outs, plus that of the baseline's
    // mean: it is itself estimated from a few read-outs, not known.
    const double decay = std::pow(1 - lambda, static_cast<double>(c.Index + 1 - c.BaseEnd()));
    // With weight 0.2, 10 baseline rows and one step, decay is 0.8: 0.2/1.8 x 0.36 + 0.04/10 =
    // 0.044, an sd of about 0.21 x MeanSd. With many steps it nears the root of 0.2/1.8 + 1/10.
    const double sd = b.MeanSd * std::sqrt(lambda / (2 - lambda) * (1 - decay * decay) +
                                           (1 - decay) * (1 - decay) / static_cast<double>(c.Rows));
    const double floor = c.L[S::DriftFloor];
    const TLimit warn = SigmaLimit(c.L[S::DriftWarnSpreads], sd, floor);
    // The alarm's floor is twice the warning's: with the defaults, a narrow chart warns beyond
    // 0.10° and alarms beyond 0.20°, on either side of the baseline.
    const TLimit alarm = SigmaLimit(c.L[S::DriftAlarmSpreads], sd, 2 * floor);
    const double off = std::fabs(ewma - b.Mean);
    THealthFinding f{rule, Grade(off, warn, alarm), {}};
    f.Reason = std::string(what) + ": smoothed mean " + Deg(ewma) + " is " + Deg(off) + " from the baseline's " +
               Deg(b.Mean) + " (" + std::to_string(c.Rows) + " read-outs, a read-out's mean scatters " + Deg(b.MeanSd) +
               "); " + LimitPhrase(f.Level, warn, alarm);
    return f;
}

// The scatter of single stops against the baseline's pooled scatter.
THealthFinding StopSpread(const TContext& c, TAngleStats TTrendRow::*stats, const char* rule, const char* what)
{
    if (!c.Complete())
        return Gathering(c, rule, what);
    const double base = BaselineOf(c, stats).Within;
    const double now = (c.now().*stats).Spread;
    // The smaller of this read-out's and the one before (never a baseline
    // read-out): the ratio must hold twice in a row.
    const double held = c.Index > c.BaseEnd() ? std::min(now, (c.Trend[c.Index - 1].*stats).Spread) : 0.0;
    // Graded on held over the pooled baseline scatter: with a baseline of 0.10° and spreads of
    // 0.20° now and 0.16° before, held is 0.16°, a ratio of 1.6, past the 1.5 warning.
    const auto ratio = [](double r) { return TLimit{r, Fixed(r, 1) + " x"}; };
    const TLimit warn = ratio(c.L[S::SpreadWarnRatio]), alarm = ratio(c.L[S::SpreadAlarmRatio]);
    // At the first read-out after the baseline held is 0, so this rule can first warn at the
    // second.
    THealthFinding f{rule, Grade(held / base, warn, alarm), {}};
    f.Reason = std::string(what) + ": spread " + Deg(now) + " is " + Fixed(now / base) + " x the baseline's " +
               Deg(base) + " (" + std::to_string(c.Rows) + " read-outs)" +
               (c.Index > c.BaseEnd() ? ", " + Fixed(held / base) + " x in this read-out and the one before" : "") +
               "; " + LimitPhrase(f.Level, warn, alarm);
    return f;
}

// The brake angles' mean and largest value against the baseline's, each
// less its own chance scatter between read-outs.
THealthFinding Brake(const TContext& c, TAngleStats TTrendRow::*stats, const char* rule, const char* what)
{
    if (!c.Complete())
        return Gathering(c, rule, what);
    const TBaselineAngles b = BaselineOf(c, stats);
    const TAngleStats& now = c.now().*stats;
    // Brake angles count by their size; backward ones are negative. The
    // difference of a read-out and the baseline's mean of several scatters
    // by sqrt(1 + 1/rows) times a read-out's own scatter.
    const double widen = std::sqrt(1 + 1.0 / static_cast<double>(c.Rows));
    // With 10 baseline rows widen is about 1.049, so a MeanSd of 0.1° gives a mean noise of about
    // 0.31°.
    const double meanNoise = c.L[S::BrakeMeanNoise] * b.MeanSd * widen;
    const double maxNoise =
        std::max(c.L[S::BrakeMaxSpreads] * b.Within, c.L[S::BrakeMeanNoise] * b.MaxAbsSpread * widen);
    // The largest is one stop: like the spread, it must hold in this
    // read-out and the one before (never a baseline read-out).
    const double held = c.Index > c.BaseEnd() ? std::min(now.MaxAbs, (c.Trend[c.Index - 1].*stats).MaxAbs) : 0.0;
    // Sizes are compared, so a backward brake growing more negative counts as a rise too. At the
    // first read-out after the baseline held is 0, so maxRise is minus the baseline's largest and
    // the mean decides.
    const double meanRise = std::fabs(now.Mean) - b.MeanAbs, maxRise = held - b.MaxAbs;
    // A mean of -11.5° against a baseline of 10.0° rises 1.5°, which is 1.19° past 0.31° of noise.
    // If the largest rises less, that lies beyond the 1.0° warning and under the 2.0° alarm.
    const double rise = std::max(meanRise - meanNoise, maxRise - maxNoise);
    const auto margin = [](double m) { return TLimit{m, "+" + Deg(m) + " past the scatter"}; };
    const TLimit warn = margin(c.L[S::BrakeWarnMargin]), alarm = margin(c.L[S::BrakeAlarmMargin]);
    THealthFinding f{rule, Grade(rise, warn, alarm), {}};
    f.Reason = std::string(what) + ": mean " + Deg(std::fabs(now.Mean)) + " (baseline " + Deg(b.MeanAbs) +
               ", scatter " + Deg(meanNoise) + "), largest " + Deg(now.MaxAbs) +
               (c.Index > c.BaseEnd() ? ", " + Deg(held) + " in two read-outs in a row" : "") + " (baseline " +
               Deg(b.MaxAbs) + ", scatter " + Deg(maxNoise) + "); " + LimitPhrase(f.Level, warn, alarm);
    return f;
}

THealthFinding CycleTime(const TContext& c)
{
    // The cycles since the read-out before against the median of the
    // baseline read-outs' own.
    THealthFinding f{"cycle-time", THealthLevel::Pass, {}};
    if (!c.Complete())
        return Gathering(c, f.Rule, "cycle time");
    std::vector<double> medians;
    for (std::size_t i = c.Base; i < c.BaseEnd(); ++i)
        if (std::isfinite(c.Trend[i].RecentCycleMedian))
            medians.push_back(c.Trend[i].RecentCycleMedian);
    const double base = Median(medians), now = c.now().RecentCycleMedian;
    // No finite median on either side, or a baseline median of zero or less, passes with this
    // reason rather than being divided by.
    if (!std::isfinite(base) || !std::isfinite(now) || base <= 0) {
        f.Reason = "cycle time: no cycles counted to compare";
        return f;
    }
    // Either direction counts: 2.0 s in the baseline against 2.3 s now is a 15 % shift, a warning
    // that stays under the 25 % alarm.
    const double shift = 100.0 * std::fabs(now - base) / base;
    const auto percent = [](double p) { return TLimit{p, Fixed(p, 0) + " %"}; };
    const TLimit warn = percent(c.L[S::CycleWarnShift]), alarm = percent(c.L[S::CycleAlarmShift]);
    f.Level = Grade(shift, warn, alarm);
    f.Reason = "cycle time: median of the latest cycles " + Fixed(now, 1) + " s against the baseline's " +
               Fixed(base, 1) + " s (" + std::to_string(c.Rows) + " read-outs), shifted " + Fixed(shift, 1) + " %; " +
               LimitPhrase(f.Level, warn, alarm);
    return f;
}

THealthFinding CounterRate(const TContext& c, std::int64_t TTrendRow::*counter, const char* rule, const char* what)
{
    THealthFinding f{rule, THealthLevel::Pass, {}};
    // At the baseline's first row there is no rate yet. Later, CounterRateAt reads the latest
    // stretch of at least RateMinCycles cycles, beginning no earlier than the baseline.
    const auto now =
        c.Index > c.Base ? CounterRateAt(c.Trend, c.Base, c.Index, counter, c.L[S::RateMinCycles]) : std::nullopt;
    if (!now) {
        f.Reason = std::string(what) + ": fewer than " + Fixed(c.L[S::RateMinCycles], 0) +
                   " cycles since the baseline, no rate yet";
        return f;
    }
    const double rate = now->PerThousand;
    // The baseline's rate is the life rate at its first row, and 0 when that row counted no cycle.
    const double baseRate =
        CounterRateAt(c.Trend, c.Base, c.Base, counter, c.L[S::RateMinCycles]).value_or(TCounterRate{}).PerThousand;
    // Both a factor and a rise must be passed. Against 0.5 per 1,000, a rate of 2.0 tops 2 x 0.5
    // and 0.5 + 1 and warns, but not 5 x 0.5, so it does not alarm. Against a baseline of 0 the
    // factor holds for any positive rate, so the rise decides.
    auto beyond = [&](S factor, S floor) { return rate > baseRate * c.L[factor] && rate > baseRate + c.L[floor]; };
    f.Level = beyond(S::RateAlarmFactor, S::RateAlarmFloor) ? THealthLevel::Alarm
              : beyond(S::RateWarnFactor, S::RateWarnFloor) ? THealthLevel::Warn
                                                            : THealthLevel::Pass;
    // Built only for their text; the level is already set.
    const auto limit = [&](S factor, S floor) {
        return TLimit{0, Fixed(c.L[factor], 1) + " x that and " + Fixed(c.L[floor]) + " more"};
    };
    f.Reason =
        std::string(what) + ": " + Fixed(rate) + " per 1,000 cycles over the last " + std::to_string(now->Cycles) +
        " cycles, against " + Fixed(baseRate) + " up to the baseline; " +
        LimitPhrase(f.Level, limit(S::RateWarnFactor, S::RateWarnFloor), limit(S::RateAlarmFactor, S::RateAlarmFloor));
    return f;
}

// The Error State lamps: on now, off at the baseline.
THealthFinding FaultFlags(const TContext& c)
{
    THealthFinding f{"fault-flags", THealthLevel::Pass, {}};
    // Bit i of Lamps belongs to entry i of LampFields. Only the Error State entries count, and
    // each is compared with the baseline's first row alone.
    const auto& lamps = LampFields();
    std::string names;
    for (std::size_t i = 0; i < lamps.size(); ++i) {
        if (std::string_view(lamps[i].Group) != "Error State")
            continue;
        const bool now = (c.now().Lamps >> i) & 1u, base = (c.base().Lamps >> i) & 1u;
        if (now && !base) {
            names += (names.empty() ? "" : ", ") + std::string(lamps[i].Caption);
            f.Level = Worse(f.Level, lamps[i].Serious ? THealthLevel::Alarm : THealthLevel::Warn);
        }
    }
    // The limits are the lamps' own: any lamp newly on warns, a serious one alarms.
    f.Reason = names.empty() ? "fault flags: none newly on" : "fault flags newly on since the baseline: " + names;
    if (f.Level == THealthLevel::Warn)
        f.Reason += "; beyond the warning limit: a flag newly on (an alarm takes a serious fault)";
    else if (f.Level == THealthLevel::Alarm)
        f.Reason += "; beyond the alarm limit: a serious fault newly on";
    return f;
}

}  // namespace

const char* LevelName(THealthLevel level)
{
    switch (level) {
    case THealthLevel::Pass: return "pass";
    case THealthLevel::Warn: return "warn";
    case THealthLevel::Alarm: return "alarm";
    }
    return "?";
}

const std::array<THealthDefault, static_cast<std::size_t>(THealthSetting::Count)>& HealthDefaults()
{
    return kDefaults;
}

// Each default lands in its Setting's slot, whatever its place in the table.
THealthLimits::THealthLimits()
{
    for (const auto& d : kDefaults)
        Values[static_cast<std::size_t>(d.Setting)] = d.Value;
}

// Findings keep HealthOf's order, so on a tie the earliest rule there is the one named.
const THealthFinding* RaisingFinding(const THealthReport& report)
{
    if (report.Level == THealthLevel::Pass)
        return nullptr;
    for (const auto& finding : report.Findings)
        if (finding.Level == report.Level)
            return &finding;
    return nullptr;
}

THealthReport HealthOf(const std::vector<TTrendRow>& trend, std::size_t index, const THealthLimits& limits)
{
    THealthReport report;
    // An index past the trend gives an empty Pass report.
    if (index >= trend.size())
        return report;
    const std::size_t base = BaselineStart(trend, index);
    report.Baseline = base;
    // Rounded and at least 1: a limit of 0 asks for 1 read-out, and 9.6 asks for 10.
    const std::size_t needed = static_cast<std::size_t>(std::max(1.0, std::round(limits[S::BaselineReadouts])));
    // Judging the fifth row of a new stretch with 10 needed gives Rows 5 of 10.
    const TContext c{trend, base, index, std::min(needed, index - base + 1), needed, limits};
    report.BaselineRows = c.Rows;
    report.BaselineComplete = c.Complete();
    // This order is the one reports list and RaisingFinding searches.
    report.Findings = {
        StopDrift(c, &TTrendRow::StopFrw, "stop-drift-frw", "stop angle forward"),
        StopDrift(c, &TTrendRow::StopBkw, "stop-drift-bkw", "stop angle backward"),
        StopSpread(c, &TTrendRow::StopFrw, "stop-spread-frw", "stop angle forward"),
        StopSpread(c, &TTrendRow::StopBkw, "stop-spread-bkw", "stop angle backward"),
        Brake(c, &TTrendRow::BrakeFrw, "brake-frw", "brake angle forward"),
        Brake(c, &TTrendRow::BrakeBkw, "brake-bkw", "brake angle backward"),
        CycleTime(c),
        CounterRate(c, &TTrendRow::OverrunsFrw, "overruns-frw", "overruns forward"),
        CounterRate(c, &TTrendRow::OverrunsBkw, "overruns-bkw", "overruns backward"),
        CounterRate(c, &TTrendRow::Aborts, "aborts", "abortions"),
        FaultFlags(c),
    };
    for (const auto& f : report.Findings)
        report.Level = Worse(report.Level, f.Level);
    return report;
}

std::size_t BaselineStart(const std::vector<TTrendRow>& trend, std::size_t index)
{
    std::size_t base = index;
    // A marked row opens its own baseline. With rows 0 to 5 in one segment and row 3 marked after
    // service, row 5 gives 3 and row 2 gives 0.
    while (base > 0 && trend[base - 1].Segment == trend[index].Segment && !trend[base].AfterService)
        --base;
    return base;
}

std::optional<TCounterRate> CounterRateAt(const std::vector<TTrendRow>& trend, std::size_t base, std::size_t index,
                                          std::int64_t TTrendRow::*counter, double minCycles)
{
    const TTrendRow& now = trend[index];
    // Over the unit's life here: 6 events in 3,000 cycles is 2 per 1,000.
    if (index == base) {
        if (now.Cycles <= 0)
            return std::nullopt;
        return TCounterRate{1000.0 * static_cast<double>(now.*counter) / static_cast<double>(now.Cycles), now.Cycles};
    }
    std::size_t from = index;
    // With cycles 0, 400, 900, 1500, 2100 from the baseline to the judged row and 1,000 needed,
    // this stops two rows back, over 1,200 cycles.
    while (from > base && now.Cycles - trend[from].Cycles < minCycles)
        --from;
    const std::int64_t cycles = now.Cycles - trend[from].Cycles;
    // from stays at index when minCycles is 0 or less, since the row's own difference of 0 is then
    // enough.
    if (from == index || cycles < minCycles)
        return std::nullopt;
    // The counter's growth over the stretch, not its total.
    return TCounterRate{1000.0 * static_cast<double>(now.*counter - trend[from].*counter) / static_cast<double>(cycles),
                        cycles};
}

std::optional<THealthReport> HealthOfKept(IHistoryStore& store, std::int64_t id, const THealthLimits& limits)
{
    const auto row = store.Readout(id);
    if (!row)
        return std::nullopt;
    // The read-out's position in its unit's list serves as its index in the trend TrendOf builds
    // from that list.
    const auto rows = store.Readouts(row->Unit);
    const auto at = std::find_if(rows.begin(), rows.end(), [&](const TReadoutRow& r) { return r.Id == id; });
    if (at == rows.end())
        return std::nullopt;
    return HealthOf(TrendOf(rows), static_cast<std::size_t>(at - rows.begin()), limits);
}
