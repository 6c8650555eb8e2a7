/*
 * Declares the messages that carry a bot's scripted co-op actions to the server, as plain structs
 * whose defaults are usable values. The write() and read() overloads beside each struct fix its
 * byte layout. BotRecord::send() takes such a struct as it is, and a vote or a cutscene hold is
 * later matched with the server's notice by values it carried.
 */
#pragma once
#include <cstdint>
#include <string>

#include "coop/story_notices_messages.h"
#include "protocol/catalogue.h"
#include "protocol/layout.h"

// What a bot's co-op script sends to the server. Every text is cut at 65535
// bytes except the saved-game tag.
namespace kel {

// The CoopGo that answers it is matched by stage: onCoopGo() settles the oldest waiting cutscene
// request with that stage as its key.
struct CoopCutsceneHeld {
    static constexpr uint8_t kType = msg::CoopCutsceneHeld;
    static constexpr uint8_t kStartup = 1;
    uint8_t stage = kStartup;
};
void write(Writer& out, const CoopCutsceneHeld& m);
void read(MessageReader& in, CoopCutsceneHeld& m);

// CoopVoteDone is matched to it by kind and key through voteAnswerKey(); the value plays no part
// in that.
struct CoopVote {
    static constexpr uint8_t kType = msg::CoopVote;
    static constexpr uint8_t kTalkKind = 4;  // the talk vote, key "talk"
    uint8_t kind = 0;
    std::string key;
    std::string value;
};
void write(Writer& out, const CoopVote& m);
void read(MessageReader& in, CoopVote& m);

struct CoopEvent {
    static constexpr uint8_t kType = msg::CoopEvent;
    uint8_t kind = 0;
    std::string name;
    Vec3 position{100, 200, 300};
    float extraValue = 90;
};
void write(Writer& out, const CoopEvent& m);
void read(MessageReader& in, CoopEvent& m);

// CoopNpcState (31): one entry laid out as in CoopNpcStates, then the distance.
struct CoopNpcState {
    static constexpr uint8_t kType = msg::CoopNpcState;
    // Stays at 1 because the struct holds a single entry, and write() sends one whatever the
    // count.
    uint8_t count = 1;
    NpcStateEntry entry;
    float distance = 0;
};
void write(Writer& out, const CoopNpcState& m);
void read(MessageReader& in, CoopNpcState& m);

struct CoopSync {
    static constexpr uint8_t kType = msg::CoopSync;
    uint32_t afterEvent = 0;
};
void write(Writer& out, const CoopSync& m);
void read(MessageReader& in, CoopSync& m);

// The action codes 1 to 4 are the bot's own; the states in the server's CoopConversationNotice are
// a separate set, 11 to 13.
struct CoopConversation {
    static constexpr uint8_t kType = msg::CoopConversation;
    static constexpr uint8_t kStart = 1;
    static constexpr uint8_t kMenu = 2;
    static constexpr uint8_t kActing = 3;
    static constexpr uint8_t kOther = 4;
    uint8_t action = kOther;
    std::string target;
    std::string key;
    std::string menuText;
    uint8_t sub = 0;
    uint16_t choiceIndex = 0;
    std::string choiceText;
};
void write(Writer& out, const CoopConversation& m);
void read(MessageReader& in, CoopConversation& m);

struct CoopStoryOp {
    static constexpr uint8_t kType = msg::CoopStoryOp;
    uint8_t prefix = 1;
    uint8_t opCode = 0;
    std::string argA;
    std::string argB;
};
void write(Writer& out, const CoopStoryOp& m);
void read(MessageReader& in, CoopStoryOp& m);

// CoopSaved (36): the BLAKE2b-256 digest of the saved game as 64 hex digits.
struct CoopSaved {
    static constexpr uint8_t kType = msg::CoopSaved;
    // 256 bits are 32 bytes, and two hex digits for each make 64; a smaller limit would cut the
    // digest.
    static constexpr size_t kTagCap = 64;
    std::string tag;
};
void write(Writer& out, const CoopSaved& m);
void read(MessageReader& in, CoopSaved& m);

}  // namespace kel
