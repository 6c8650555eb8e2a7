#pragma once
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/link_phase.h"
#include "core/request_kind.h"
#include "core/stalls.h"

namespace kel {

// Times sampled in the second before a point: how many, and their percentiles.
struct WindowTimes {
    uint64_t count = 0;
    uint64_t p50Ms = 0, p99Ms = 0;
};

// The run over time: one point a second, for the report's plots. Counts are
// totals since the start; times are those of the second before the point, so
// that a change shows when it happens.
struct TimelinePoint {
    uint64_t ms = 0;                    // since the start of the run
    PhaseCounts byPhase{};              // bots by state
    uint64_t playerStates = 0;          // PlayerStates sent so far
    uint32_t rttP50Ms = 0, rttP99Ms = 0;        // ENet's round trip of the connected bots now; 0 = none
    WindowTimes connect;                // from a bot's start to its connect
    WindowTimes welcome;                // from a bot's start to its Welcome
    PerRequest<WindowTimes> answers{};  // each kind of request's answers
    WindowTimes allAnswers;             // every kind the server answers by itself, together
    // Errors by kind, so far.
    uint64_t connectFailures = 0, serverDisconnects = 0, rejections = 0, linkDrops = 0, filesBad = 0;
    // The server's process (--server-pid) at this point: its CPU share over
    // the last second (10000 is one core) and resident memory.
    bool serverSampled = false;
    uint64_t serverCpuBasisPoints = 0, serverRssBytes = 0;
    uint64_t timeouts = 0;  // so far
    uint64_t stalled = 0;   // the most bots stalled at once in the second before
    uint64_t reconnects = 0;  // so far
    WindowTimes reconnect;    // from a reconnection to its Welcome
};

// The counts a point keeps so far, each the figure of that name (stats/figure_table.h).
inline constexpr std::pair<uint64_t TimelinePoint::*, const char*> kCountsSoFar[] = {
    {&TimelinePoint::connectFailures, "connect_failures"}, {&TimelinePoint::serverDisconnects, "disconnects"},
    {&TimelinePoint::rejections, "rejected"},              {&TimelinePoint::linkDrops, "link_drops"},
    {&TimelinePoint::filesBad, "files_bad"},               {&TimelinePoint::timeouts, "timeouts"},
    {&TimelinePoint::reconnects, "reconnects"},
};

struct Timeline {
    std::vector<TimelinePoint> points;
    // The stall episodes that had ended, in order, their times counted from
    // the start of the run like the points'.
    std::vector<StallEpisode> stalls;
};

}  // namespace kel
