#pragma once
#include <cstdint>

#include "core/bot_record.h"
#include "core/chat_schedule.h"
#include "core/run_context.h"

namespace kel {

// What a bot's player actions do right after EnterWorld: the skills, the
// gate's and the chat's timers, the sleep. Runs again after every re-entry.
void enterWorldActions(RunContext& run, BotRecord& bot, uint64_t now);

// The chat line and the winch's gate positions.
void chatTick(RunContext& run, BotRecord& bot, uint64_t now);
void gateTick(RunContext& run, BotRecord& bot, uint64_t now);

}  // namespace kel
