#pragma once
#include <cstdint>

#include "core/bot_record.h"
#include "core/run_context.h"
#include "protocol/reader.h"

namespace kel {

// Sent on the connect event of every link; carries the resume token of the last Welcome.
void sendHello(RunContext& run, BotRecord& bot, uint64_t now);
void onWelcome(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onRejected(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);

// Arms the link drop on the first entry into the world only.
void armDropLink(RunContext& run, BotRecord& bot, uint64_t now);
// True when it dropped the link; the bot's turn ends then.
bool dropLinkStep(RunContext& run, BotRecord& bot, uint64_t now);
// Opens a new link after a drop; the next service sends a Hello with the resume token.
void reconnect(RunContext& run, BotRecord& bot, uint64_t now);

}  // namespace kel
