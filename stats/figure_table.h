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

// Which way a figure moves when the server does worse: a comparison of two
// runs calls a change of the other way better, and of a figure of neither
// way (such as the bots' own messages) just changed. Own: kel_bot's own
// figure (its loop's work and timing, its sends), which says how kel_bot
// kept up, not how the server did: a comparison shows it apart, unjudged.
enum class Better : uint8_t { Higher, Lower, Neither, Own };

// A count, over the run or at its end.
struct CountFigure {
    std::string name;
    std::string label;
    Better better;
    const char* metric;  // a Prometheus counter; nullptr: the metrics show it another way
    const char* help;
    std::function<uint64_t(const RunSummary&)> value;
    // A figure of one kind of request: the value of the metric's label
    // `request`, all kinds sharing one metric.
    const char* request = nullptr;
    // A number of bots, which a comparison also shows as a share of the bots.
    bool ofBots = false;
};
std::span<const CountFigure> countFigures();

// What the values of a figure are, in the order the outputs group the run's
// own: how it is kept, and the unit it is shown and thresholded in.
enum class Unit : uint8_t {
    Ms,              // milliseconds; thresholds take ms (the default) or s; metrics in seconds
    Us,              // microseconds, shown in ms; thresholds take ms (the default), us or s
    BasisPoints,     // hundredths of a per cent, shown and thresholded in %; metrics as a ratio
    Bots,            // a number of bots
    Bytes,           // shown in MB; thresholds take B, KB, MB or GB (of 1024), one of them
    Count,           // a number
    BytesPerMinute,  // shown in MB/min; thresholds take B/min, KB/min, MB/min or GB/min
};
// The units of the run's own tables (Section::Run), in their order.
inline constexpr Unit kUnits[] = {Unit::Ms, Unit::Us, Unit::BasisPoints, Unit::Bots};
// The heading of a unit's table in the summary and the report.
const char* unitHeading(Unit unit);
// A value in the unit it is shown and thresholded in (% for basis points, MB for bytes).
double inShownUnit(Unit unit, double value);
// That value as the tables show it.
std::string shownValue(Unit unit, double value);
// What a threshold's number with this suffix is in the shown unit (GB is
// 1024 of MB); nullopt when the suffix does not fit the unit.
std::optional<double> suffixFactor(Unit unit, const std::string& suffix);

// Where the summary and the report show a histogram: among the run's own
// tables, or in the block of the server's process (--server-pid).
enum class Section : uint8_t { Run, Server };

// A time (or another value, by its unit), kept as a histogram; thresholds
// name it with _p50, _p90, _p99 or _max.
struct TimeFigure {
    std::string label;
    std::string name;
    FigureField<Histogram> histogram;
    const char* metric;  // a Prometheus histogram, in the unit's base (seconds, a ratio, bots, bytes)
    const char* help;
    Unit unit = Unit::Ms;
    // The answer time of one kind of request: the value of the metric's
    // label `request`. The summary and the report show these apart.
    const char* request = nullptr;
    Better better = Better::Lower;
    Section section = Section::Run;
};
std::span<const TimeFigure> timeFigures();

// A figure worked out from others, such as a slope, shown in the server's
// block; thresholds name it as it is. Nullopt when the run has too few
// samples for it.
struct ValueFigure {
    std::string label;
    std::string name;
    const char* metric;  // a Prometheus gauge, in the unit's base per second
    const char* help;
    Unit unit;
    std::function<std::optional<double>(const RunSummary&)> value;  // in the unit's kept values
};
std::span<const ValueFigure> valueFigures();

// The statistics of a histogram that thresholds and comparisons name: `rtt_p99`.
struct TimeStat {
    const char* suffix;
    double share;  // of the samples at or below it
};
inline constexpr TimeStat kTimeStats[] = {{"p50", 0.50}, {"p90", 0.90}, {"p99", 0.99}, {"max", 1.0}};

// Whether two values that histograms gave (a percentile is the top of its
// bucket) may be the same: in one bucket or in two next to each other, the
// values behind them can be as little as 1 apart, so a change between them
// is within the histograms' precision (under 1% of the value).
bool withinPrecision(uint64_t a, uint64_t b);

}  // namespace kel
