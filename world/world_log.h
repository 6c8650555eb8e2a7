#pragma once
#include <cstdint>

#include "core/bot_record.h"
#include "core/run_context.h"
#include "protocol/reader.h"

namespace kel {

// The world log: each handler reads its message and prints one line. None of
// them changes the bot or sends anything.
void onPlayerJoined(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onPlayerLeft(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onStreamIn(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onStreamOut(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onChatLine(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onClientEvent(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onNpcControl(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onSnapshotRequest(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onCharacterSkills(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onWorldTime(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onWorldCallEvent(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);

}  // namespace kel
