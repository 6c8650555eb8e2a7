#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bot_settings.h"
#include "fleet/load_shape.h"

namespace kel {

// What a run plan (--plan FILE, TOML) says, checked on its own; the rules
// between it and the command line come after (app/run_shape.h).
struct Plan {
    std::optional<int32_t> seconds;   // the run's length; the command line's --seconds wins
    SourcePlace secondsPlace;
    std::optional<int32_t> count;     // the bots the weights share without stages or arrivals; --count wins
    SourcePlace countPlace;
    std::vector<Persona> personas;    // empty: the command line's one persona
    std::vector<Stage> stages;
    std::optional<Arrivals> arrivals;
    SourcePlace shapePlace;           // the first [[stage]] or the [arrivals] table
    std::vector<ShapeEvent> events;   // in time order
    std::string text;                 // the file as read, for the reports to show what ran
};

// Reads the plan at `path`. Every persona starts from `defaults` (the command
// line's per-bot options) and takes its own options over them. False with one
// line in `error` ("kel_bot: FILE:LINE:COLUMN: ..."), the first mistake in the file.
bool readPlan(const std::string& path, const BotSettings& defaults, Plan& plan, std::string& error);
// The same for a plan's text, read from `path` (which the error names).
bool readPlanText(const std::string& content, const std::string& path, const BotSettings& defaults, Plan& plan,
                  std::string& error);

}  // namespace kel
