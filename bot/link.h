#pragma once
#include "bot/bot_record.h"
#include "bot/run_context.h"

namespace kel {

// Creates the bot's own ENet host (no bound address, 1 peer, 3 channels, no
// bandwidth limits, range coder on) and starts the connection to the server.
// On failure it prints one line naming the bot and the cause, and the bot is finished.
bool openLink(RunContext& run, BotRecord& bot);

// A bot that gets no socket because the process has no descriptor left for it.
void reportNoSocket(RunContext& run, BotRecord& bot);

// Forgets the link without a word to the server, which sees the bot fall silent.
void dropLink(BotRecord& bot);

// The server ended the link, or ENet gave up connecting: the bot is finished.
void onDisconnect(RunContext& run, BotRecord& bot);

}  // namespace kel
