#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/figures.h"
#include "stats/summary.h"

namespace kel {

// Every figure a run reports, once: the name a threshold knows it by, its
// label in the tables, its Prometheus name, and where its value comes from.
// The summary, the report, the metrics and the thresholds all read these
// tables, so a figure added here shows everywhere.

// A count, over the run or at its end.
struct CountFigure {
    std::string name;
    std::string label;
    const char* metric;  // a Prometheus counter; nullptr: the metrics show it another way
    const char* help;
    std::function<uint64_t(const RunSummary&)> value;
    // A figure of one kind of request: the value of the metric's label
    // `request`, all kinds sharing one metric.
    const char* request = nullptr;
};
std::span<const CountFigure> countFigures();

// A time, kept as a histogram of milliseconds; thresholds name it with
// _p50, _p90, _p99 or _max.
struct TimeFigure {
    std::string label;
    std::string name;
    FigureField<Histogram> histogram;
    const char* metric;  // a Prometheus histogram, in seconds
    const char* help;
    // The answer time of one kind of request: the value of the metric's
    // label `request`. The summary and the report show these apart.
    const char* request = nullptr;
};
std::span<const TimeFigure> timeFigures();

}  // namespace kel
