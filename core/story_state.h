#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kel {

// One bot's place in the co-op script, and the two values of the server's
// story notices that the script sends back.
struct StoryState {
    bool cutsceneHeldSent = false;  // these three are never cleared
    bool talkSent = false;
    bool savedSent = false;
    std::vector<bool> votesDone;       // one flag per --coop-vote entry, since the last start
    std::vector<bool> storyStepsDone;  // one per --coop-conv / --coop-op entry
    std::vector<bool> eventsDone;      // one per --coop-event / --coop-npc / --coop-sync entry
    std::string conversationKey;       // of the last conversation the server announced
    uint32_t lastCoopEvent = 0;        // highest story event number announced; never lowered
};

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

// The bot's co-op script (--coop-*), timed from the lobby's start.
struct StorySettings {
    int32_t coopReadyAtSeconds = -1;
    bool coopTalk = false;
    std::string coopTalkText;
    std::vector<CoopVoteEntry> coopVotes;
    std::vector<CoopEventEntry> coopEvents;
    std::string coopSavedFile;
    std::string coopSavedTag;  // that file's BLAKE2b tag in hex, taken at start (readCoopSaved)
    int32_t coopSavedAtSeconds = -1;
    std::vector<CoopStepEntry> coopSteps;
    bool operator==(const StorySettings&) const = default;
};

}  // namespace kel
