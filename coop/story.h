#pragma once
#include <cstdint>

#include "bot/bot_record.h"
#include "bot/run_context.h"

namespace kel {

// The scripted co-op story actions of a bot whose lobby started the game.
void storyStep(RunContext& run, BotRecord& bot, uint64_t now);

}  // namespace kel
