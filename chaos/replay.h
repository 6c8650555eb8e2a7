#pragma once
#include <cstdint>

#include "core/bot_record.h"
#include "core/run_context.h"

namespace kel {

// How long the replaying bot stays after its last message, to see whether
// its link outlives them.
inline constexpr uint64_t kReplayLingerMs = 2000;

// The timed action of `kel_bot --replay`: once in the world, the bot sends
// the messages of settings->replay in order, each after the same pause that
// came before it in the log (the loop's 5 ms passes are the resolution), on
// its channel and with its flags. kReplayLingerMs after the last, once the
// server has acknowledged every reliable one, it leaves.
void replayStep(RunContext& run, BotRecord& bot, uint64_t now);

}  // namespace kel
