#include "stats/timeline_points.h"

#include "protocol/catalogue.h"
#include "stats/figure_table.h"

namespace kel {
namespace {

WindowTimes windowTimes(const Histogram& second) {
    return {second.count(), second.percentile(0.50), second.percentile(0.99)};
}

}  // namespace

Histogram nextSecond(const Histogram& now, Histogram& last) {
    Histogram second = now.since(last);
    last = now;
    return second;
}

TimelinePoint TimelinePoints::next(const Figures& f, const FleetCounts& fleet, const std::vector<uint32_t>& rtt,
                                   uint64_t mostStalled, uint64_t ms) {
    TimelinePoint p;
    p.ms = ms;
    p.byPhase = fleet.byPhase;
    p.playerStates = f.sentMessages[msg::PlayerState];
    if (!rtt.empty()) {
        p.rttP50Ms = percentileOfSorted(rtt, 50);
        p.rttP99Ms = percentileOfSorted(rtt, 99);
    }
    p.connect = windowTimes(nextSecond(f.connectMs, connect_));
    p.welcome = windowTimes(nextSecond(f.welcomeMs, welcome_));
    p.reconnect = windowTimes(nextSecond(f.reconnectMs, reconnect_));
    PerRequest<Histogram> second;
    for (size_t k = 0; k < kRequestKinds; ++k) {
        second[k] = nextSecond(f.answerMs[k], answers_[k]);
        p.answers[k] = windowTimes(second[k]);
    }
    p.allAnswers = windowTimes(serverAnswers(second));
    for (const auto& [field, name] : kCountsSoFar) p.*field = countNamed(name)->value(f, fleet);
    p.stalled = mostStalled;
    return p;
}

}  // namespace kel
