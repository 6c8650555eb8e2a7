#pragma once
#include <cstdint>

#include "core/bot_record.h"
#include "core/run_context.h"

namespace kel {

// How long the replaying bot stays after its last message, to see whether
// its link outlives them.
inline constexpr uint64_t kReplayLingerMs = 2000;

// What the replay says on standard error when the bot is in the world and
// starts, and when the server outlived it (kel_bot --replay-shrink reads both
// from the kel_bot it runs for each try).
inline constexpr const char* kReplayStartFormat = "kel_bot: in the world, replaying %zu messages over %.1f s\n";
inline constexpr const char* kReplayOutlivedFormat =
    "kel_bot: replayed %zu messages; the server acknowledged them and kept the link %.0f s after the last\n";

// The timed action of `kel_bot --replay`: once in the world, the bot sends
// the messages of settings->chaos.replay in order, each after the same pause that
// came before it in the log (the loop's 5 ms passes are the resolution), on
// its channel and with its flags. kReplayLingerMs after the last, once the
// server has acknowledged every reliable one, it leaves.
void replayStep(RunContext& run, BotRecord& bot, uint64_t now);

}  // namespace kel
