#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "core/link_phase.h"
#include "core/stalls.h"

namespace kel {

// The run over time: one point a second, for the report's plots. Counts are
// totals since the start; times are the percentiles of the samples so far.
struct TimelinePoint {
    uint64_t ms = 0;                    // since the start of the run
    PhaseCounts byPhase{};              // bots by state
    uint64_t playerStates = 0;          // PlayerStates sent so far
    uint32_t rttP50Ms = 0, rttP99Ms = 0;        // ENet's round trip of the connected bots now; 0 = none
    uint64_t connectP50Ms = 0, connectP99Ms = 0;  // from a bot's start to its connect
    uint64_t welcomeP50Ms = 0, welcomeP99Ms = 0;  // from a bot's start to its Welcome
    // Errors by kind, so far.
    uint64_t connectFailures = 0, serverDisconnects = 0, rejections = 0, linkDrops = 0, filesBad = 0;
    uint64_t timeouts = 0;  // so far
    uint64_t stalled = 0;   // bots stalled now
};

struct Timeline {
    std::vector<TimelinePoint> points;
    // The stall episodes that had ended, in order, their times counted from
    // the start of the run like the points'.
    std::vector<StallEpisode> stalls;
};

}  // namespace kel
