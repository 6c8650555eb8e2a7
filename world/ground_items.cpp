#include "world/ground_items.h"

namespace kel {

// Ground items are not handled yet; these keep their places in a bot's turn.
void dropTick(RunContext&, BotRecord&, uint64_t) {}
void moveTick(RunContext&, BotRecord&, uint64_t) {}
void pickUpTick(RunContext&, BotRecord&, uint64_t) {}

}  // namespace kel
