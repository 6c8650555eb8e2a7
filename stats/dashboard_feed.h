#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stats/shape_figures.h"
#include "stats/thresholds.h"
#include "stats/timeline.h"

namespace kel {

// What the live page plots: its columns, and how they group into charts
// (JSON: {"names": [...], "charts": [{"title", "unit", "series": [column...]}]}),
// with a round trip for each of the run's networks (--net, --net-mix).
std::string dashboardColumns(const std::vector<std::string>& networks = {});

// Beside the report's point, what only the live page shows.
struct DashboardExtras {
    std::optional<uint64_t> lossP99BasisPoints;  // ENet's loss over the last second; none without samples
    std::optional<uint64_t> socketDrops;         // at the server's port over the last second (--server-pid)
    std::vector<std::optional<uint64_t>> networkRttP99Ms;  // each network's, over the last second
};

// One point as a JSON array in the order of the columns; counts of errors
// are those of the second since `before` (none: since the start); null
// where nothing was measured.
std::string dashboardPoint(const TimelinePoint& p, const TimelinePoint* before, const DashboardExtras& extras);

// The run now, as the page shows it beside the plots.
struct DashboardState {
    std::string title, server;
    uint64_t elapsedMs = 0;
    uint64_t bots = 0, inWorld = 0;
    bool controls = true;  // whether the page offers them: until the run is over
    bool openModel = false;  // arrivals at a rate (their rate is the control), else a target of bots
    std::vector<ThresholdResult> thresholds;
    const ShapeFigures* shape = nullptr;
    std::vector<std::string> log;  // its latest lines, already made printable
    bool over = false;
    std::vector<std::string> files;  // written at the end, served at /file/N
};
std::string dashboardState(const DashboardState& s);

}  // namespace kel
