#pragma once
#include <optional>
#include <string>
#include <vector>

#include "stats/summary.h"

namespace kel {

// A pass mark for a run, such as `welcomed>=99%`, `connect_p99<=500ms`,
// `rtt_p99<=80ms`, `rejected==0` or `server_rss_max<=2GB`: a figure, a
// comparison and a number, with % for a count taken as a share of the bots,
// and for other figures the suffixes of their unit (stats/figure_table.h).
struct Threshold {
    enum class Op { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };
    std::string text;  // as written
    std::string name;
    Op op = Op::LessEqual;
    double value = 0;     // in the figure's own unit as kept (a count, a per cent of the bots, ms, bytes)
    bool percent = false;
};

// Parses one threshold; nullopt with an error naming what is wrong.
std::optional<Threshold> parseThreshold(const std::string& text, std::string& error);

// The value of a threshold's figure in a run; nullopt when the run has no
// sample of it (a time nobody measured, a share of no bots).
std::optional<double> figureOf(const Threshold& t, const RunSummary& summary);

// The thresholds the run fails, each with what the figure was; a threshold
// over no samples fails.
std::vector<std::string> failedThresholds(const std::vector<Threshold>& thresholds, const RunSummary& summary);

}  // namespace kel
