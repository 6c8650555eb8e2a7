#pragma once
#include <cstdint>
#include <vector>

#include "stats/summary.h"
#include "stats/timeline.h"

namespace kel {

// The samples added to `now` since `last`, which then becomes `now`.
Histogram nextSecond(const Histogram& now, Histogram& last);

// Makes the report's point of each second from the figures so far, of one
// process or merged over a coordinated run's shards: its times are those
// sampled since the last point.
class TimelinePoints {
public:
    // rtt: the connected bots' round trips now, sorted; mostStalled: the most
    // bots stalled at once in the second; ms: since the start of the run.
    TimelinePoint next(const Figures& f, const FleetCounts& fleet, const std::vector<uint32_t>& rtt,
                       uint64_t mostStalled, uint64_t ms);

private:
    Histogram connect_, welcome_, reconnect_;
    PerRequest<Histogram> answers_;
};

}  // namespace kel
