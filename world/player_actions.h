#pragma once
#include <cstdint>

#include "bot/bot_record.h"

namespace kel {

// What a bot does right after EnterWorld; runs again after every re-entry.
void enterWorldActions(BotRecord& bot, uint64_t now);

}  // namespace kel

namespace kel {

// The chat line and the winch's gate positions, timed from entering the world.
void chatTick(BotRecord& bot, uint64_t now);
void gateTick(BotRecord& bot, uint64_t now);

}  // namespace kel
