#pragma once
#include <cstdint>

#include "chaos/chaos_layouts.h"
#include "chaos/faults.h"
#include "chaos/replay.h"
#include "core/feature.h"

namespace kel {

// Malformed messages a second that one bot can send.
inline constexpr float kMaxChaosRate = 100000.0f;

// The options of a hostile bot; the chaos log and the replay are the run's (app/).
inline constexpr OptionRow kChaosOptions[] = {
    {"--chaos", "--stop-on-fail",
     [](ValueReader& p, BotSettings& b) {
         float rate = 0.0f;
         if (!p.float32Value(rate)) return false;
         if (!(rate > 0.0f) || rate > kMaxChaosRate) return p.reject("a number above 0 and at most 100000");
         b.chaos.chaosRate = rate;
         return true;
     },
     "RATE", HelpGroup::Chaos, "once in the world, each bot also sends RATE malformed messages a second"},
    {"--chaos-seed", "--chaos",
     [](ValueReader& p, BotSettings& b) {
         int64_t seed = 0;
         if (!p.wholeIn(p.nextArgument(), 0, INT64_MAX, seed, "a whole number from 0")) return false;
         b.chaos.chaosSeed = static_cast<uint64_t>(seed);
         return true;
     },
     "N", HelpGroup::Chaos, "the same N gives the same malformed messages (else a seed is drawn and named)"},
};

// Once in the world: malformed messages bent from every layout, then the replay of a chaos log.
inline void chaosTurn(RunContext& run, BotRecord& bot, uint64_t now) { chaosStep(run, bot, now, chaosLayouts()); }
inline constexpr TurnStep kChaosSteps[] = {step<chaosTurn>, step<replayStep>};

inline constexpr Feature kChaosFeature{.options = kChaosOptions, .steps = kChaosSteps};

}  // namespace kel
