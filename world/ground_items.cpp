#include "world/ground_items.h"

namespace kel {

// Ground items are not handled yet; these keep their places in a bot's turn.
void dropTick(BotRecord&, uint64_t) {}
void moveTick(BotRecord&, uint64_t) {}
void pickUpTick(BotRecord&, uint64_t) {}

}  // namespace kel
