#include "world/player_actions.h"

#include "bot/handshake.h"

namespace kel {

void enterWorldActions(BotRecord& bot, uint64_t now) { armDropLink(bot, now); }

}  // namespace kel

namespace kel {

// Chat lines and gate turns are not sent yet; these keep their places in a bot's turn.
void chatTick(BotRecord&, uint64_t) {}
void gateTick(BotRecord&, uint64_t) {}

}  // namespace kel
