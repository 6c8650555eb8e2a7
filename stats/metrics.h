#pragma once
#include <memory>
#include <string>

#include "stats/summary.h"

namespace kel {

// Serves the run's figures at http://HOST:PORT/metrics in Prometheus's text
// format (kel_bot_ names, base units, _total counters, gauges for the bots by
// state, histograms for the times). The exposer answers on threads of its
// own from the copy the loop last published; the loop only swaps a pointer
// and never waits for a scrape. A client that does not send its request
// whole within a second is dropped, and holds up no other.
class MetricsEndpoint {
public:
    // Listens on HOST:PORT; nullptr with an error when the address is no
    // address or the port is taken.
    static std::unique_ptr<MetricsEndpoint> listen(const std::string& hostPort, std::string& error);
    ~MetricsEndpoint();

    void publish(const Figures& figures, const FleetCounts& fleet);

private:
    struct State;
    explicit MetricsEndpoint(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace kel
