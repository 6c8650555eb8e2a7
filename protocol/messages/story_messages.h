/*
 * Defines the messages as plain structs, each paired with one serialize template that both writing
 * and reading go through. The order of the calls in a template is therefore the wire layout, and
 * moving a line changes both directions at once. No state is shared between messages, and the
 * entry layout of an NPC comes from the story notices header.
 */
#pragma once
#include <cstdint>
#include <string>

#include "protocol/catalogue.h"
#include "protocol/layout.h"
#include "protocol/messages/story_notices_messages.h"

// What a bot's co-op script sends to the server. Every text is cut at 65535
// bytes except the saved-game tag.
namespace kel {

struct CoopCutsceneHeld {
    static constexpr uint8_t kType = msg::CoopCutsceneHeld;
    static constexpr uint8_t kStartup = 1;
    uint8_t stage = kStartup;
};
void serialize(auto& s, Is<CoopCutsceneHeld> auto& m) { s.u8(m.stage); }

struct CoopVote {
    static constexpr uint8_t kType = msg::CoopVote;
    static constexpr uint8_t kTalkKind = 4;  // the talk vote, key "talk"
    uint8_t kind = 0;
    std::string key;
    std::string value;
};
// The limits here are wider than those of CoopVotes and CoopVoteDone, which hold a key to 1024
// bytes and a choice or result to 160.
void serialize(auto& s, Is<CoopVote> auto& m) {
    s.u8(m.kind);
    s.string16(m.key, kLongTextMax);
    s.string16(m.value, kLongTextMax);
}

struct CoopEvent {
    static constexpr uint8_t kType = msg::CoopEvent;
    uint8_t kind = 0;
    std::string name;
    // These defaults are not zero, so an event whose position is left unset still carries 100,
    // 200, 300.
    Vec3 position{100, 200, 300};
    float extraValue = 90;
};
void serialize(auto& s, Is<CoopEvent> auto& m) {
    s.u8(m.kind);
    s.string16(m.name, kLongTextMax);
    s.vec3(m.position);
    s.f32(m.extraValue);
}

// CoopNpcState (31): one entry laid out as in CoopNpcStates, then the distance.
struct CoopNpcState {
    static constexpr uint8_t kType = msg::CoopNpcState;
    // Written as it stands, not taken from a list: exactly one entry follows whatever the value,
    // so it has to stay 1 to match.
    uint8_t count = 1;
    NpcStateEntry entry;
    float distance = 0;
};
void serialize(auto& s, Is<CoopNpcState> auto& m) {
    s.u8(m.count);
    serialize(s, m.entry, kLongTextMax);
    s.f32(m.distance);
}

struct CoopSync {
    static constexpr uint8_t kType = msg::CoopSync;
    uint32_t afterEvent = 0;
};
void serialize(auto& s, Is<CoopSync> auto& m) { s.u32(m.afterEvent); }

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
// Every field is written for every action, unlike LobbyRequest; those an action leaves unset go
// out as zeros and empty texts.
void serialize(auto& s, Is<CoopConversation> auto& m) {
    s.u8(m.action);
    s.string16(m.target, kLongTextMax);
    s.string16(m.key, kLongTextMax);
    s.string16(m.menuText, kLongTextMax);
    s.u8(m.sub);
    s.u16(m.choiceIndex);
    s.string16(m.choiceText, kLongTextMax);
}

struct CoopStoryOp {
    static constexpr uint8_t kType = msg::CoopStoryOp;
    uint8_t prefix = 1;
    uint8_t opCode = 0;
    std::string argA;
    std::string argB;
};
void serialize(auto& s, Is<CoopStoryOp> auto& m) {
    s.u8(m.prefix);
    s.u8(m.opCode);
    s.string16(m.argA, kLongTextMax);
    s.string16(m.argB, kLongTextMax);
}

// CoopSaved (36): the BLAKE2b-256 digest of the saved game as 64 hex digits.
struct CoopSaved {
    static constexpr uint8_t kType = msg::CoopSaved;
    // A 32-byte digest at two digits per byte fills this exactly.
    static constexpr size_t kTagCap = 64;
    std::string tag;
};
void serialize(auto& s, Is<CoopSaved> auto& m) { s.string16(m.tag, CoopSaved::kTagCap); }

}  // namespace kel
