#pragma once
#include <cstdint>

#include "core/bot_record.h"
#include "core/run_context.h"
#include "protocol/reader.h"

namespace kel {

// Sends EnterWorld at the bot's point on its circle once it may enter.
void enterWorldStep(RunContext& run, BotRecord& bot, uint64_t now);
// One PlayerState every 50 ms, the angle 0.05 radians further on.
void walkStep(RunContext& run, BotRecord& bot, uint64_t now);
void onCharacterCommand(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
const char* commandName(uint8_t code);

// The bot's point on its circle at its current angle.
Vec3 circlePoint(const WalkState& walk);

}  // namespace kel
