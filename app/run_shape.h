#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/shape_text.h"
#include "fleet/settings.h"

namespace kel {

// The command line's shape options as given, before the rules between them
// and a plan.
struct CommandLineShape {
    std::vector<Stage> stages;              // --stages
    std::optional<double> arrivalRate;      // --arrival-rate
    std::optional<DurationRange> session;   // --session
    std::optional<int64_t> maxBots;         // --max-bots
    // Whether these were given at all: a plan's values give way to them, or clash.
    bool count = false, seconds = false, name = false, spawnRate = false;
};

// Settles who the bots are and how many run when: reads the plan, if there is
// one, and applies the rules between it, the command line's shape options,
// --count, --seconds, --spawn-rate and --stop-on-fail. Fills personas, shape,
// botCount (the most bots at once) and runSeconds. False with one line in
// `error`; `warnings` get a line for an option that is not used.
bool settleShape(Settings& settings, const CommandLineShape& line, std::vector<std::string>& warnings,
                 std::string& error);

}  // namespace kel
