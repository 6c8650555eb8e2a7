#pragma once
#include <optional>
#include <string>
#include <vector>

#include "stats/summary.h"

namespace kel {

// A pass mark for a run, such as `welcomed>=99%`, `connect_p99<=500ms`,
// `rtt_p99<=80ms` or `rejected==0`: a figure, a comparison and a number,
// with % for a count taken as a share of the bots and ms or s for a time.
struct Threshold {
    enum class Op { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };
    std::string text;  // as written
    std::string name;
    Op op = Op::LessEqual;
    double value = 0;     // in the figure's own unit (a count, a per cent, milliseconds)
    bool percent = false;
};

// Parses one threshold; nullopt with an error naming what is wrong.
std::optional<Threshold> parseThreshold(const std::string& text, std::string& error);

// The value of a threshold's figure in a run; nullopt when the run has no
// sample of it (a time nobody measured, a share of no bots).
std::optional<double> figureOf(const Threshold& t, const RunSummary& summary);

// The histogram a time threshold judges; none for a count, which is judged
// over the whole run.
std::optional<FigureField<Histogram>> timeHistogramOf(const Threshold& t);
// The figure a time threshold reads off a histogram (its p50, p90, p99 or max).
double timeFigureOf(const Threshold& t, const Histogram& h);
bool thresholdHolds(const Threshold& t, double figure);

// The thresholds the run fails, each with what the figure was; a threshold
// over no samples fails.
std::vector<std::string> failedThresholds(const std::vector<Threshold>& thresholds, const RunSummary& summary);

}  // namespace kel
