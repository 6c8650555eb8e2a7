#pragma once
#include <cstdint>

#include "core/bot_record.h"
#include "core/run_context.h"
#include "protocol/messages/lobby_messages.h"
#include "protocol/reader.h"

namespace kel {

// False when the link did not take the request.
bool sendLobbyRequest(BotRecord& bot, const LobbyRequest& request);

// Lobby create/join, ready, confirm, the leader's save upload, start and leave
// of a welcomed bot on a co-op server whose game has not started.
void lobbyStep(RunContext& run, BotRecord& bot, uint64_t now);

void onLobbyList(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onLobbyState(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
// The lobby started the game: the bot may enter the world and its co-op script runs.
void onLobbyStart(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onPartyState(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);

}  // namespace kel
