#pragma once
#include <cstdint>

#include "bot/bot_record.h"
#include "bot/run_context.h"

namespace kel {

// Throwing the --drop item, moving the ground item it produced, picking up items.
void dropTick(RunContext& run, BotRecord& bot, uint64_t now);
void moveTick(RunContext& run, BotRecord& bot, uint64_t now);
void pickUpTick(RunContext& run, BotRecord& bot, uint64_t now);

}  // namespace kel
