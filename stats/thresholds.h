#pragma once
#include <optional>
#include <string>
#include <vector>

#include "stats/summary.h"

namespace kel {

// A pass mark for a run, such as `welcomed>=99%`, `connect_p99<=500ms`,
// `rtt_p99<=80ms`, `loss_p99<=1%` or `rejected==0`: a figure, a comparison
// and a number in the figure's unit. % on a count takes the count as a share
// of the bots; on a share (loss, throttle) it is the share's own unit. A time
// takes ms (the default) or s.
struct Threshold {
    enum class Op { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };
    std::string text;  // as written
    std::string name;
    Op op = Op::LessEqual;
    double value = 0;          // in the unit the figure is shown in: a count, a per cent, milliseconds, bots
    bool shareOfBots = false;  // a count compared as a per cent of the bots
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

// The thresholds the run fails, each with what the figure was; a threshold
// over no samples fails.
std::vector<std::string> failedThresholds(const std::vector<Threshold>& thresholds, const RunSummary& summary);

}  // namespace kel
