#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/figures.h"
#include "stats/summary.h"

namespace kel {

// The registry of the figures a run reports: each stands once in it
// (figure_table.cpp) with its one name (its key in the figures file and the
// name thresholds and comparisons know), its key in files of older versions,
// its label, its unit, which way is better, its Prometheus name and where it is
// counted. The summary, the figures file, merging, the metrics, the reports,
// the thresholds and the comparison of runs all read it, so a new figure is
// one row there and the line of the loop that counts it.

// Which way a figure moves when the server does worse: a comparison of two
// runs calls a change of the other way better, and of a figure of neither
// way (such as the bots' own messages) just changed. Own: kel_bot's own
// figure (its loop's work and timing, its sends), which says how kel_bot
// kept up, not how the server did: a comparison shows it apart, unjudged.
enum class Better : uint8_t { Higher, Lower, Neither, Own };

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
// The shown unit as the comparison writes it after a value: "ms", "%", "bots", "MB", "" or "MB/min".
const char* unitText(Unit unit);
// The shown unit right after a number: " ms", "%", " bots", " MB", "" or " MB/min".
const char* unitSuffix(Unit unit);
// What a threshold's number means in the unit, for an error about a suffix that does not fit.
const char* unitTakes(Unit unit);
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

// One figure kept in Figures: a field of its own, or one kind's share of a
// field kept per kind of request or of fault.
template <typename T>
struct FigureField {
    constexpr FigureField(T Figures::*own) : field(own) {}
    constexpr FigureField(PerRequest<T> Figures::*perKind, size_t kind) : perRequest(perKind), request(kind) {}
    constexpr FigureField(PerFault<T> Figures::*perKind, size_t kind) : perFault(perKind), request(kind) {}

    T Figures::*field = nullptr;
    PerRequest<T> Figures::*perRequest = nullptr;
    PerFault<T> Figures::*perFault = nullptr;
    size_t request = 0;  // the kind of request, or of fault

    T& of(Figures& f) const { return field ? f.*field : perRequest ? (f.*perRequest)[request] : (f.*perFault)[request]; }
    const T& of(const Figures& f) const {
        return field ? f.*field : perRequest ? (f.*perRequest)[request] : (f.*perFault)[request];
    }
};
// A figure the figures file keeps, under its name: `connect_failures`, `take`.
template <typename T>
struct Figure {
    std::string name;
    std::string oldKey;  // its key in the files of versions 1 and 2: `connectFailures`, `answerMs.take`
    FigureField<T> field;
};
// Every counter, histogram and line fit the figures file keeps, in the registry's order.
const std::vector<Figure<uint64_t>>& everyCounter();
const std::vector<Figure<Histogram>>& everyHistogram();
const std::vector<Figure<LineFit>>& everyLineFit();

// Adds another run's figures (another process, another shard): every figure
// the registry keeps, the messages and rejections by type and code, the networks.
void mergeFigures(Figures& into, const Figures& other);

// A count, over the run or at its end.
struct CountFigure {
    std::string name;
    std::string label;
    Better better;
    const char* metric;  // a Prometheus counter; nullptr: the metrics show it another way
    const char* help;
    // A figure of one kind of request: the value of the metric's label
    // `request`, all kinds sharing one metric.
    const char* request = nullptr;
    // A number of bots, which a comparison also shows as a share of the bots.
    bool ofBots = false;
    std::optional<FigureField<uint64_t>> field;                  // counted by the loop into Figures
    uint64_t (*workedOut)(const Figures&, const FleetCounts&) = nullptr;  // else from other figures

    uint64_t value(const Figures& f, const FleetCounts& fleet) const { return field ? field->of(f) : workedOut(f, fleet); }
    uint64_t value(const RunSummary& s) const { return value(s.figures, s.fleet); }
};
std::span<const CountFigure> countFigures();
// The count of that name; nullptr for none.
const CountFigure* countNamed(std::string_view name);

// The counts of the links, as the summary's lines and the report's table of
// links show them: the bots that came in, how links ended, and their health.
inline constexpr const char* kBotsCameIn[] = {"welcomed", "in_world"};
inline constexpr const char* kLinksEnded[] = {"connect_failures", "disconnects", "timeouts", "link_drops", "reconnects"};
inline constexpr const char* kLinkHealth[] = {"stalls", "packets_lost"};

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
    std::optional<double> (*of)(const Figures&);  // in the unit's kept values

    std::optional<double> value(const RunSummary& s) const { return of(s.figures); }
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
