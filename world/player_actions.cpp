#include "world/player_actions.h"

#include "bot/handshake.h"
#include "platform/clock.h"

namespace kel {

void scheduleChat(RunContext& run, BotRecord& bot, uint64_t now) {
    if (bot.actions.chatDueMs != 0) return;
    bot.actions.chatDueMs = dueTime(now, int64_t{run.settings.chatAtSeconds} * 1000);
}

void enterWorldActions(RunContext& run, BotRecord& bot, uint64_t now) { armDropLink(run, bot, now); }

// Chat lines and gate turns are not sent yet; these keep their places in a bot's turn.
void chatTick(RunContext&, BotRecord&, uint64_t) {}
void gateTick(RunContext&, BotRecord&, uint64_t) {}

}  // namespace kel
