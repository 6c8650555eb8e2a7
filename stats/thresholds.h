#pragma once
#include <optional>
#include <string>
#include <vector>

#include "stats/figure_table.h"
#include "stats/summary.h"

namespace kel {

// A pass mark for a run, such as `welcomed>=99%`, `connect_p99<=500ms`,
// `rtt_p99<=80ms`, `loss_p99<=1%` or `rejected==0`: a figure, a comparison
// and a number in the figure's unit. % on a count takes the count as a share
// of the bots; on a share (loss, throttle) it is the share's own unit. A time
// takes ms (the default) or s. A number with a sign is a change against a
// baseline run: with % relative to the baseline's value (`take_p99<=+10%`,
// `welcomed>=-1%`), else in the figure's unit (`rtt_p99<=+5ms`).
struct Threshold {
    enum class Op { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };
    enum class Against : uint8_t { Value, Change, RelativeChange };
    std::string text;  // as written
    std::string name;
    Op op = Op::LessEqual;
    double value = 0;          // in the unit the figure is shown in: a count, a per cent, milliseconds, bots
    bool shareOfBots = false;  // a count compared as a per cent of the bots
    Against against = Against::Value;

    bool needsBaseline() const { return against != Against::Value; }
};

// Parses one threshold; nullopt with an error naming what is wrong.
std::optional<Threshold> parseThreshold(const std::string& text, std::string& error);

// The value of a threshold's figure in a run; nullopt when the run has no
// sample of it (a time nobody measured, a share of no bots).
std::optional<double> figureOf(const Threshold& t, const RunSummary& summary);

// The histogram a time threshold judges; none for a count, which is judged
// over the whole run.
std::optional<FigureField<Histogram>> timeHistogramOf(const Threshold& t);
// The figure a time threshold reads off a histogram (its p50, p90, p99 or max), in its unit.
double timeFigureOf(const Threshold& t, const Histogram& h);
bool thresholdHolds(const Threshold& t, double figure);
// How a figure's value is shown after its number: " ms", "%", " bots" or "".
const char* thresholdSuffix(const Threshold& t);

// How a run fared against one threshold.
struct ThresholdResult {
    Threshold threshold;
    std::optional<double> measured;  // the figure in the run
    std::optional<double> baseline;  // in the baseline run, for a change
    bool passed = false;
    // Why it failed: the threshold and what the figure was, as
    // "take_p99<=+10% (was 230 ms against 100 ms, +130.0%)".
    std::string failure;
};
// The figure's value with its unit: "230 ms", "99.5%", "12".
std::string figureText(const Threshold& t, double value);

// Judges every threshold; one that needs a baseline fails without one, and
// a threshold over no samples fails.
std::vector<ThresholdResult> judgeThresholds(const std::vector<Threshold>& thresholds, const RunSummary& summary,
                                             const RunSummary* baseline);

// The failures of those, in order.
std::vector<std::string> failedThresholds(const std::vector<Threshold>& thresholds, const RunSummary& summary,
                                          const RunSummary* baseline = nullptr);

}  // namespace kel
