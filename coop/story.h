#pragma once
#include <cstdint>

#include "bot/bot_record.h"

namespace kel {

// The scripted co-op story actions of a bot whose lobby started the game.
void storyStep(BotRecord& bot, uint64_t now);

}  // namespace kel
