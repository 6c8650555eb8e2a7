#include "stats/breaking_watch.h"

#include <algorithm>

namespace kel {

BreakingWatch::BreakingWatch(const std::vector<Threshold>& thresholds) {
    for (const Threshold& t : thresholds) {
        // A change against a baseline is judged at the end, against the baseline's whole run.
        if (t.needsBaseline()) continue;
        if (const auto field = timeHistogramOf(t)) watched_.push_back({&t, *field, {Histogram{}}});
    }
}

std::optional<BreakingPoint> BreakingWatch::judge(const Figures& figures, uint64_t botsInWorld, uint64_t elapsedMs) {
    if (broken_) return std::nullopt;
    std::optional<BreakingPoint> found;
    for (Watched& w : watched_) {
        const Histogram& now = w.field.of(figures);
        const Histogram window = now.since(w.past.front());
        w.past.push_back(now);
        if (w.past.size() > kWindowSeconds) w.past.pop_front();
        // A window without samples says nothing about the server.
        if (found || window.count() == 0) continue;
        const double value = timeFigureOf(*w.threshold, window);
        if (thresholdHolds(*w.threshold, value)) continue;
        found = BreakingPoint{heldBots_, botsInWorld, elapsedMs, w.threshold->name, value, thresholdSuffix(*w.threshold),
                              w.threshold->text};
    }
    if (found) {
        broken_ = true;
    } else {
        heldBots_ = std::max(heldBots_, botsInWorld);
    }
    return found;
}

}  // namespace kel
