#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/version.h"
#include "stats/thresholds.h"

namespace kel {

// Co-op script entries, filled from the command line and shared by all bots.
struct CoopVoteEntry {
    uint8_t kind = 0;
    std::string key;    // may hold the marker "$K"
    std::string value;  // "-" on the command line stands for empty
    int32_t seconds = 0;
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
};

struct CoopEventEntry {
    enum class Type { Event, Npc, Sync };
    Type type = Type::Event;
    uint8_t kind = 0;
    std::string name;
    float distance = 0.0f;
    bool dead = false;
    int32_t seconds = 0;
};

// The identity seed's built-in salt: 7 ASCII bytes, the same in every run, so a
// bot name keeps its keys from run to run.
inline constexpr const char* kDefaultIdentitySalt = "kel-bot";

// The bots of the whole fleet that one process runs (--shard K/N): indices
// first .. first + count - 1 of botCount.
struct FleetSlice {
    size_t first = 0;
    size_t count = 0;
};

// Run-wide options, filled once from the command line and read-only afterwards.
struct Settings {
    std::string host = "127.0.0.1";
    uint16_t port = kDefaultPort;
    std::string baseName = "Bot";
    int32_t botCount = 1;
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
    int32_t coopSavedAtSeconds = -1;
    std::vector<CoopStepEntry> coopSteps;
    int32_t runSeconds = 0;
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
    int32_t leaveAtSeconds = 0;
    bool queryMode = false;
    bool downloadFiles = false;

    // Beyond the game client's options: how the tool itself runs and reports.
    float spawnRate = 0.0f;        // --spawn-rate: bots started per second; 0 = all at once
    int32_t shardIndex = 1;        // --shard K/N: this process runs the K-th of N slices of the fleet
    int32_t shardCount = 1;
    int32_t statsEverySeconds = 0;  // --stats: a status line on standard error; 0 = none
    bool summary = false;          // --summary: the summary table on standard error at the end
    std::string summaryJsonPath;   // --summary-json: the run's figures as JSON
    std::string reportPath;        // --report: an HTML report of the run
    std::string metricsAddress;    // --metrics HOST:PORT: Prometheus metrics at /metrics
    std::vector<Threshold> thresholds;  // --threshold: pass marks; exit code 3 when one fails
    bool strict = false;           // --strict: an unknown argument is an error, not a warning
    std::string mergeOutput;       // --merge OUT IN...: merge figures files instead of running
    std::vector<std::string> mergeInputs;

    // The K-th of N equal slices of the botCount bots, in index order.
    FleetSlice slice() const {
        const auto whole = static_cast<uint64_t>(botCount);
        const uint64_t first = whole * static_cast<uint64_t>(shardIndex - 1) / static_cast<uint64_t>(shardCount);
        const uint64_t end = whole * static_cast<uint64_t>(shardIndex) / static_cast<uint64_t>(shardCount);
        return {static_cast<size_t>(first), static_cast<size_t>(end - first)};
    }
};

}  // namespace kel
