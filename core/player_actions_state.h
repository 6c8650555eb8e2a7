#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kel {

// The chat line and the winch's gate positions of one bot.
struct PlayerActionsState {
    bool chatSent = false;    // never cleared: a bot chats at most once per run
    uint64_t chatDueMs = 0;   // 0 = not scheduled
    uint64_t gateStep = 0;    // index of the next gate position; never reset
    uint64_t gateDueMs = 0;
};

// The chat line, the skills, the sleep and the winch's gate of --chat, --skills, --sleep and --gate.
struct PlayerActionsSettings {
    std::string chatText;
    int32_t chatAtSeconds = 0;
    bool chatToLobby = false;
    std::vector<uint8_t> skills;
    float sleepHours = 0.0f;
    std::vector<int32_t> gatePositions;
    float gateEverySeconds = 4.0f;
    std::string gateTrigger = "MainDoorEntranceOldCamp";
    std::string gateUser = "Interactive_Winch_C_UAID_F02F7423E0E3F2CD01_1432664233";
    bool operator==(const PlayerActionsSettings&) const = default;
};

}  // namespace kel
