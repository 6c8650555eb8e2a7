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

}  // namespace kel
