#pragma once
#include <cstdint>

#include "core/bot_record.h"
#include "core/run_context.h"
#include "protocol/reader.h"

namespace kel {

// The server's notices about the shared co-op story: each is logged as one
// line, in any state of the bot, and none is answered. Two values feed the
// bot's co-op script: the conversation key and the highest event number.
void onCoopWait(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onCoopGo(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onCoopVotes(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onCoopVoteDone(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onCoopHover(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onCoopEventNotice(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onCoopNpcStates(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onCoopConversationNotice(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);

}  // namespace kel
