#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bot_settings.h"

namespace kel {

// Where something stands in the run plan, for messages about it later in the run.
struct SourcePlace {
    std::string file;  // as --plan named it; empty without a plan
    uint32_t line = 0, column = 0;
    bool empty() const { return file.empty(); }
    // "plan.toml:12:5"
    std::string text() const { return file + ":" + std::to_string(line) + ":" + std::to_string(column); }
};

// A kind of bot: bots Name1, Name2, ... (the name is the identity); a share of
// the bots the shapes call for (weight) or exactly `count` bots; what shapes each.
struct Persona {
    std::string name;
    double weight = 0;             // used when count is not set
    std::optional<int64_t> count;  // exactly this many, whatever the shapes say, from the start to the end
    BotSettings bot;               // the command line's per-bot options, then the persona's own; baseName = name
    SourcePlace where;             // its [[persona]] table in the plan; empty without a plan
};

// The closed model: bots in the run (shared by the weights), reached linearly over the stage.
struct Stage {
    int64_t target = 0;
    uint64_t overMs = 0;  // 0: a step to the target at once
};

// Moves the arrival rate linearly from the one before to perSecond.
struct ArrivalStage {
    double perSecond = 0;
    uint64_t overMs = 0;
};

// The open model: bots arrive at a rate (shared by the weights), each for a session.
struct Arrivals {
    double perSecond = 0;              // at the start; then the stages move it, and the last one holds
    std::vector<ArrivalStage> stages;
    uint64_t sessionMinMs = 0, sessionMaxMs = 0;  // 0,0: stay to the end
    std::optional<uint64_t> max;                   // bots in the run at most; arrivals beyond are dropped

    // Bots due to have arrived by `ms` into the run: the rate's integral,
    // the rate moving linearly over each stage.
    double arrivedBy(uint64_t ms) const {
        double bots = 0, rate = perSecond;
        uint64_t t = 0;
        for (const ArrivalStage& stage : stages) {
            if (t >= ms) break;
            const uint64_t span = std::min(stage.overMs, ms - t);
            const double part = stage.overMs == 0 ? 1 : static_cast<double>(span) / static_cast<double>(stage.overMs);
            const double reached = rate + (stage.perSecond - rate) * part;
            bots += (rate + reached) / 2 * static_cast<double>(span) / 1000.0;
            t += span;
            rate = reached;
        }
        if (t < ms) bots += rate * static_cast<double>(ms - t) / 1000.0;
        return bots;
    }
};

struct ShapeEvent {
    enum class Kind { DropLink, Join, Leave };
    Kind kind = Kind::DropLink;
    uint64_t atMs = 0;
    double share = 0;      // of the bots in the world (drop_link, leave), when given as "50%": 0.5
    int64_t count = 0;     // when given as a number (and for join); 0 when a share is given
    std::string persona;   // join: which persona's bots (the first persona unless named); drop_link/leave: empty = any
    uint64_t backMinMs = 0, backMaxMs = 0;  // drop_link: back after a time drawn from this range
    uint64_t stayMs = 0;   // join: how long the joiners stay; 0 = to the end
    SourcePlace where;
};

// How many bots run when. Without stages and arrivals the weighted personas
// share steadyBots, started at once or at --spawn-rate, until the run's end.
struct LoadShape {
    std::vector<Stage> stages;         // empty: no closed-model stages
    std::optional<Arrivals> arrivals;  // the open model; never together with stages
    std::vector<ShapeEvent> events;    // in time order
    int64_t steadyBots = 0;            // without stages and arrivals: --count, or the plan's count
    uint64_t endMs = 0;                // when the run ends, from its start; 0: at Ctrl+C

    bool shaped() const { return !stages.empty() || arrivals.has_value(); }
};

}  // namespace kel
