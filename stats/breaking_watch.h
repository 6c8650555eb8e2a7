#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "core/figures.h"
#include "stats/shape_figures.h"
#include "stats/thresholds.h"

namespace kel {

// --stop-on-fail: judges the time thresholds once a second over the last
// 10 s of the run (the figures now less a copy taken 10 s before), and finds
// the first failure. Counts such as rejected==0 need the whole run and are
// judged at its end as always.
class BreakingWatch {
public:
    static constexpr size_t kWindowSeconds = 10;

    explicit BreakingWatch(const std::vector<Threshold>& thresholds);
    // Once a second; the breaking point at the first failed window, then never again.
    std::optional<BreakingPoint> judge(const Figures& figures, uint64_t botsInWorld, uint64_t elapsedMs);

private:
    struct Watched {
        const Threshold* threshold;
        FigureField<Histogram> field;
        std::deque<Histogram> past;  // one copy a second, the oldest first
    };
    std::vector<Watched> watched_;
    uint64_t heldBots_ = 0;  // the most bots in the world while every window held
    bool broken_ = false;
};

}  // namespace kel
