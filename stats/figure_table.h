#pragma once
#include <cstdint>
#include <span>

#include "core/figures.h"
#include "stats/summary.h"

namespace kel {

// Every figure a run reports, once: the name a threshold knows it by, its
// label in the tables, its Prometheus name, and where its value comes from.
// The summary, the report, the metrics and the thresholds all read these
// tables, so a figure added here shows everywhere.

// A count, over the run or at its end.
struct CountFigure {
    const char* name;
    const char* label;
    const char* metric;  // a Prometheus counter; nullptr: the metrics show it another way
    const char* help;
    uint64_t (*value)(const RunSummary&);
};
std::span<const CountFigure> countFigures();

// A time, kept as a histogram of milliseconds; thresholds name it with
// _p50, _p90, _p99 or _max.
struct TimeFigure {
    const char* label;
    const char* name;
    Histogram Figures::*histogram;
    const char* metric;  // a Prometheus histogram, in seconds
    const char* help;
};
std::span<const TimeFigure> timeFigures();

}  // namespace kel
