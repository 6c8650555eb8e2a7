#pragma once
#include <cstdint>

namespace kel {

// The chat line and the winch's gate positions of one bot.
struct PlayerActionsState {
    bool chatSent = false;    // never cleared: a bot chats at most once per run
    uint64_t chatDueMs = 0;   // 0 = not scheduled
    uint64_t gateStep = 0;    // index of the next gate position; never reset
    uint64_t gateDueMs = 0;
};

}  // namespace kel
