#pragma once
#include <cstdint>

#include "bot/bot_record.h"

namespace kel {

// Lobby create/join, ready, confirm and start of a welcomed bot on a co-op server.
void lobbyStep(BotRecord& bot, uint64_t now);

}  // namespace kel
