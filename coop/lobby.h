#pragma once
#include <cstdint>
#include <functional>

#include "core/bot_record.h"
#include "core/run_context.h"
#include "protocol/reader.h"
#include "protocol/writer.h"

namespace kel {

// One LobbyRequest: the kind byte, then what the body writer appends (nothing
// for leave and confirm). False when the link did not take it.
bool sendLobbyRequest(BotRecord& bot, uint8_t kind, const std::function<void(Writer&)>& body = {});

// Lobby create/join, ready, confirm, the leader's save upload, start and leave
// of a welcomed bot on a co-op server whose game has not started.
void lobbyStep(RunContext& run, BotRecord& bot, uint64_t now);

void onLobbyList(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onLobbyState(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
// The lobby started the game: the bot may enter the world and its co-op script runs.
void onLobbyStart(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onPartyState(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);

}  // namespace kel
