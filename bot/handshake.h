#pragma once
#include <cstdint>

#include "bot/bot_record.h"
#include "protocol/reader.h"

namespace kel {

inline constexpr uint32_t kProtocolVersion = 14;

void sendHello(BotRecord& bot);
void onWelcome(BotRecord& bot, MessageReader& in, uint64_t now);
void onRejected(BotRecord& bot, MessageReader& in, uint64_t now);

// Arms the link drop on the first entry into the world only.
void armDropLink(BotRecord& bot, uint64_t now);
// True when it dropped the link; the bot's turn ends then.
bool dropLinkStep(BotRecord& bot, uint64_t now);
// Opens a new link after a drop; the next service sends a Hello with the resume token.
void reconnect(BotRecord& bot);

}  // namespace kel
