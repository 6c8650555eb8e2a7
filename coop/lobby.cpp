#include "coop/lobby.h"

namespace kel {

// Lobbies are not joined yet: a bot on a co-op server waits for a start that does not come.
void lobbyStep(RunContext&, BotRecord&, uint64_t) {}

}  // namespace kel
