#pragma once
#include <cstdint>

#include "core/bot_record.h"
#include "core/run_context.h"
#include "protocol/reader.h"

namespace kel {

// Client scripts are logged, not run. The web UI files are offered by a
// manifest that the bot always answers: with every index under --files, with
// none otherwise. Requested files arrive in chunks, are checked against size
// and SHA-256 when complete, and a summary follows the last one.
void onClientScript(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onClientScriptsDone(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onFileManifest(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onFileChunk(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);

}  // namespace kel
