#pragma once
#include <cstdint>

#include "core/bot_record.h"
#include "core/run_context.h"
#include "platform/clock.h"

namespace kel {

// Schedules the chat line --chat-at seconds from now, unless it is scheduled
// already. The chat is timed from the first of three moments that belong to
// three parts of the bot: the Welcome of a co-op server to a bot that stays
// out of lobbies, joining a lobby, and entering the world.
inline void scheduleChat(RunContext&, BotRecord& bot, uint64_t now) {
    if (bot.actions.chatDueMs != 0) return;
    bot.actions.chatDueMs = dueTime(now, int64_t{bot.settings->actions.chatAtSeconds} * 1000);
}

}  // namespace kel
