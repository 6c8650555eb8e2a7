#pragma once
#include <memory>
#include <string>
#include <vector>

#include "fleet/settings.h"
#include "fleet/shard_tie.h"

namespace kel {

// kel_bot --workers N and --coordinate HOST:PORT --expect N: one run over
// several processes. The coordinator waits for its shards, measures each
// one's clock and round trip, sends each the run's options, the plan and its
// slice, starts them at one moment on its own clock, merges their figures
// every second (thresholds and --stop-on-fail judged on the whole fleet),
// and at the end writes the summary and the files as one process would.
// `words` are the program's arguments after its name. Returns the exit code
// as one process would give, and 4 when a shard was lost, 2 when the shards
// did not all join within --join-wait.
int runCoordinator(const Settings& settings, const std::vector<std::string>& words);

// kel_bot --join HOST:PORT: joins the coordinator and learns the run. On
// success `run` holds this shard's settings and the tie for runFleet; else
// the exit code.
struct JoinedRun {
    int code = 0;
    Settings settings;
    std::unique_ptr<ShardTie> tie;
};
JoinedRun joinRun(const Settings& joinLine);

// "HOST:PORT" into its parts; false when it is not that.
bool splitHostPort(const std::string& text, std::string& host, uint16_t& port);

}  // namespace kel
