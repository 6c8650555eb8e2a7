#pragma once
#include <cstdint>

#include "bot/bot_record.h"

namespace kel {

// Throwing the --drop item, moving the ground item it produced, picking up items.
void dropTick(BotRecord& bot, uint64_t now);
void moveTick(BotRecord& bot, uint64_t now);
void pickUpTick(BotRecord& bot, uint64_t now);

}  // namespace kel
