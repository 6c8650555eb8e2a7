#pragma once
#include <cstdint>

#include "bot/bot_record.h"
#include "bot/run_context.h"
#include "protocol/reader.h"

namespace kel {

// Lobby create/join, ready, confirm and start of a welcomed bot on a co-op server.
void lobbyStep(RunContext& run, BotRecord& bot, uint64_t now);

// The lobby started the game: the bot may enter the world and its co-op script runs.
void onLobbyStart(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);

}  // namespace kel
