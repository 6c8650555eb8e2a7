#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net_conditions.h"

namespace kel {

// Co-op script entries, filled from the command line and shared by all bots.
struct CoopVoteEntry {
    uint8_t kind = 0;
    std::string key;    // may hold the marker "$K"
    std::string value;  // "-" on the command line stands for empty
    int32_t seconds = 0;
    bool operator==(const CoopVoteEntry&) const = default;
};

struct CoopStepEntry {
    std::string kind;  // first field of --coop-conv, or "op" for --coop-op
    std::string target;
    std::string choiceText;
    int32_t choiceIndex = 0;
    bool sub = false;
    uint8_t opCode = 0;
    std::string opArgA;
    std::string opArgB;
    int32_t seconds = 0;
    bool operator==(const CoopStepEntry&) const = default;
};

struct CoopEventEntry {
    enum class Type { Event, Npc, Sync };
    Type type = Type::Event;
    uint8_t kind = 0;
    std::string name;
    float distance = 0.0f;
    bool dead = false;
    int32_t seconds = 0;
    bool operator==(const CoopEventEntry&) const = default;
};

// A message of a chaos log, sent again by `kel_bot --replay`.
struct ReplayMessage {
    uint64_t ms = 0;  // when it was sent; only the differences count
    uint8_t channel = 0;
    uint8_t flags = 0;
    std::vector<uint8_t> bytes;
    // When the replay sends it, from its first message: the log's pauses
    // added up, none where the log goes back in time.
    uint64_t atMs = 0;
    bool operator==(const ReplayMessage&) const = default;
};

// The identity seed's built-in salt: 7 ASCII bytes, the same in every run, so a
// bot name keeps its keys from run to run.
inline constexpr const char* kDefaultIdentitySalt = "kel-bot";

// What shapes one bot: its name, its circle, its actions and its script.
// The bots of one persona share one, read-only once the command line is read.
struct BotSettings {
    std::string baseName = "Bot";
    float originX = 0.0f, originY = 0.0f, originZ = 0.0f;
    float radius = 300.0f;
    std::string chatText;
    int32_t chatAtSeconds = 0;
    bool chatToLobby = false;
    int32_t coopReadyAtSeconds = -1;
    bool coopTalk = false;
    std::string coopTalkText;
    std::vector<CoopVoteEntry> coopVotes;
    std::vector<CoopEventEntry> coopEvents;
    std::string identitySalt = kDefaultIdentitySalt;
    int32_t authDelayMs = 0;
    std::string coopSavedFile;
    std::string coopSavedTag;  // that file's BLAKE2b tag in hex, taken at start (readCoopSaved)
    int32_t coopSavedAtSeconds = -1;
    std::vector<CoopStepEntry> coopSteps;
    std::string password;
    std::vector<uint8_t> skills;
    float sleepHours = 0.0f;
    std::vector<int32_t> gatePositions;
    float gateEverySeconds = 4.0f;
    std::string gateTrigger = "MainDoorEntranceOldCamp";
    std::string gateUser = "Interactive_Winch_C_UAID_F02F7423E0E3F2CD01_1432664233";
    std::string dropItem;
    int32_t dropAmount = 1;
    bool takeItems = false;
    int32_t dropLinkAfterSeconds = 0;
    int32_t dropLinkBackSeconds = 0;
    std::string lobbyAction;
    std::string lobbyName;
    uint32_t lobbyJoinId = 0;
    bool ready = false;
    bool start = false;
    int32_t startMin = 1;
    bool startLoad = false;
    std::string loadSavePath;
    std::string loadSave;  // that file's bytes, read at start (readLoadSave)
    int32_t leaveAtSeconds = 0;
    bool downloadFiles = false;
    float chaosRate = 0.0f;               // malformed messages a second once in the world (docs/chaos.md)
    std::optional<uint64_t> chaosSeed;    // --chaos-seed; the program picks one when it is not given
    std::vector<ReplayMessage> replay;    // --replay: what the bot sends once in the world
    NetConditions net;  // --net: what the bot's network does to its datagrams
    bool operator==(const BotSettings&) const = default;
};

}  // namespace kel
