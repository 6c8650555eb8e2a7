#pragma once
#include <memory>
#include <string>
#include <vector>

#include "stats/summary.h"

namespace kel {

// Serves the run's figures at http://HOST:PORT/metrics in Prometheus's text
// format (kel_bot_ names, base units, _total counters, gauges for the bots by
// state, histograms for the times). The server answers on a thread of its
// own from the copy the loop last published; the loop only swaps a pointer
// and never waits for a scrape (platform/http_server.h: one event-driven
// thread; idle and trickling clients are dropped within a second and hold up
// no other).
class MetricsEndpoint {
public:
    // Listens on one address HOST:PORT; nullptr with an error when it is no
    // address, more than one, or its port is taken.
    static std::unique_ptr<MetricsEndpoint> listen(const std::string& hostPort, std::string& error);
    ~MetricsEndpoint();

    // HOST:PORT as bound (the port taken for port 0).
    const std::string& address() const;

    // shards: a coordinated run's bots by state in each shard (shard K at K-1),
    // as kel_bot_shard_bots{shard="K",state}; none for one process.
    void publish(const Figures& figures, const FleetCounts& fleet, const std::vector<PhaseCounts>& shards = {});

private:
    struct State;
    explicit MetricsEndpoint(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// --metrics ADDRESS: the endpoint, said on standard error; nullptr with an error line.
std::unique_ptr<MetricsEndpoint> openMetrics(const std::string& hostPort, std::string& error);

}  // namespace kel
