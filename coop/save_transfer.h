#pragma once
#include <cstdint>
#include <string>

#include "core/bot_record.h"
#include "core/run_context.h"
#include "protocol/reader.h"

namespace kel {

// Reads the --load-save file into s.save.loadSave, once at start, so that no bot
// reads it in its turn. False with why when it cannot be read whole
// (platform/files.h) or is too large for the upload to announce.
bool readLoadSave(BotSettings& s, std::string& why);

// The leader sends the --load-save file, as read at start, to the server for its party, once per run.
void uploadSave(RunContext& run, BotRecord& bot);

// A member puts the leader's save together chunk by chunk and says when it holds it all.
void onSaveData(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onHeroSnapshotRequest(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onHeroData(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);

}  // namespace kel
