#pragma once
#include <cstdint>
#include <functional>
#include <optional>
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

// What the values of a figure are: how it is kept, shown (the summary's
// tables show the number, the label or heading names the unit) and
// thresholded (a number in the shown unit, or with a suffix of its own).
enum class Unit : uint8_t {
    Ms,              // milliseconds; thresholds: ms (the default) or s
    Us,              // microseconds, shown in ms; thresholds: ms (the default), us or s
    BasisPoints,     // hundredths of a per cent, shown in %; thresholds: % (the default)
    Bytes,           // shown in MB; thresholds: B, KB, MB or GB (of 1024)
    Count,           // a plain number
    BytesPerMinute,  // shown in MB/min; thresholds: B/min, KB/min, MB/min or GB/min
};
// A value of the unit as the tables show it, without the unit.
std::string shownNumber(Unit unit, double value);
// The same with its unit: "34 ms", "12.5%", "812.3 MB".
std::string shownWithUnit(Unit unit, double value);
// What a suffix in a threshold multiplies its number by to give the unit's
// values; nullopt when the suffix does not fit the unit.
std::optional<double> suffixFactor(Unit unit, const std::string& suffix);
// The suffixes a unit takes, for an error: "a time: ms or s".
const char* unitSuffixes(Unit unit);

// Where the summary and the report show a histogram: among the run's times,
// or in the block of the server's process (--server-pid).
enum class Section : uint8_t { Run, Server };

// A time or another value kept as a histogram; thresholds name it with
// _p50, _p90, _p99 or _max.
struct TimeFigure {
    std::string label;
    std::string name;
    FigureField<Histogram> histogram;
    const char* metric;  // a Prometheus histogram, in the unit's base: seconds, a ratio, bytes, a number
    const char* help;
    // The answer time of one kind of request: the value of the metric's
    // label `request`. The summary and the report show these apart.
    const char* request = nullptr;
    Unit unit = Unit::Ms;
    Section section = Section::Run;
};
std::span<const TimeFigure> timeFigures();

// A figure worked out from others, such as a slope; thresholds name it as it
// is. Nullopt when the run has too few samples for it.
struct ValueFigure {
    std::string label;
    std::string name;
    const char* metric;  // a Prometheus gauge, in the unit's base per second
    const char* help;
    Unit unit;
    std::function<std::optional<double>(const RunSummary&)> value;
};
std::span<const ValueFigure> valueFigures();

}  // namespace kel
