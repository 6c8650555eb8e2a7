#pragma once
#include <cstdint>

#include "core/bot_record.h"
#include "core/identity_keys.h"
#include "core/run_context.h"
#include "protocol/reader.h"

namespace kel {

void onIdentityChallenge(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);

// Sends a held-back answer once it is due.
void sendHeldSignature(RunContext& run, BotRecord& bot, uint64_t now);

}  // namespace kel
