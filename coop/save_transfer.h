#pragma once
#include <cstdint>

#include "core/bot_record.h"
#include "core/run_context.h"
#include "protocol/reader.h"

namespace kel {

// The leader sends the --load-save file to the server for its party, once per run.
void uploadSave(RunContext& run, BotRecord& bot);

// A member puts the leader's save together chunk by chunk and says when it holds it all.
void onSaveData(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onHeroSnapshotRequest(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onHeroData(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);

}  // namespace kel
