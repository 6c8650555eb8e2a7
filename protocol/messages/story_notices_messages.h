#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/catalogue.h"
#include "protocol/layout.h"

// What the server tells the players of a co-op game about the shared story.
// Lists are written with the count of their entries; a reader keeps the count
// as announced and reads entries until the count or the first failed entry,
// which is kept with what could be read of it.
namespace kel {

inline constexpr size_t kNoticeKeyMax = 1024;   // keys and menus
inline constexpr size_t kNoticeTextMax = 160;   // choices, labels, titles, names

struct CoopWait {
    static constexpr uint8_t kType = msg::CoopWait;
    uint8_t stage = 0;
    uint8_t atStage = 0;
    uint8_t total = 0;
};
void serialize(auto& s, Is<CoopWait> auto& m) {
    s.u8(m.stage);
    s.u8(m.atStage);
    s.u8(m.total);
}

struct CoopGo {
    static constexpr uint8_t kType = msg::CoopGo;
    static constexpr uint8_t kLateFlag = 0x01;  // this player's cutscene was skipped
    uint8_t stage = 0;
    uint8_t flags = 0;
};
void serialize(auto& s, Is<CoopGo> auto& m) {
    s.u8(m.stage);
    s.u8(m.flags);
}

struct VoteEntry {
    uint16_t playerId = 0;
    std::string choice;
};

// CoopVotes ('c'): the state of a running vote.
struct CoopVotes {
    static constexpr uint8_t kType = msg::CoopVotes;
    uint8_t kind = 0;
    std::string key;
    uint8_t total = 0;
    uint8_t count = 0;  // as announced; written as entries.size()
    std::vector<VoteEntry> entries;
};
void serialize(auto& s, Is<CoopVotes> auto& m) {
    s.u8(m.kind);
    s.string16(m.key, kNoticeKeyMax);
    s.u8(m.total);
    s.list(m.count, m.entries, [&](auto& e) {
        s.u16(e.playerId);
        s.string16(e.choice, kNoticeTextMax);
    });
}

struct CoopVoteDone {
    static constexpr uint8_t kType = msg::CoopVoteDone;
    uint8_t kind = 0;
    std::string key;
    std::string result;
};
void serialize(auto& s, Is<CoopVoteDone> auto& m) {
    s.u8(m.kind);
    s.string16(m.key, kNoticeKeyMax);
    s.string16(m.result, kNoticeTextMax);
}

struct CoopHover {
    static constexpr uint8_t kType = msg::CoopHover;
    uint16_t playerId = 0;
    std::string key;
    std::string label;
};
void serialize(auto& s, Is<CoopHover> auto& m) {
    s.u16(m.playerId);
    s.string16(m.key, kNoticeKeyMax);
    s.string16(m.label, kNoticeTextMax);
}

struct CoopEventNotice {
    static constexpr uint8_t kType = msg::CoopEventNotice;
    uint32_t number = 0;
    uint8_t kind = 0;
    uint8_t vote = 0;
    std::string key;
    std::string label;
    Vec3 position;
    float extraValue = 0;
    uint16_t from = 0;
};
void serialize(auto& s, Is<CoopEventNotice> auto& m) {
    s.u32(m.number);
    s.u8(m.kind);
    s.u8(m.vote);
    s.string16(m.key, kNoticeKeyMax);
    s.string16(m.label, kNoticeTextMax);
    s.vec3(m.position);
    s.f32(m.extraValue);
    s.u16(m.from);
}

// One story character's state; also the middle of the bot's own CoopNpcState,
// which allows a longer name, hence the limit argument.
struct NpcStateEntry {
    std::string name;
    Vec3 position;
    float reserved = 0;
    float hp = 0;
    uint8_t alive = 0;  // non-zero = alive
};
void serialize(auto& s, Is<NpcStateEntry> auto& m, size_t nameMax) {
    s.string16(m.name, nameMax);
    s.vec3(m.position);
    s.f32(m.reserved);
    s.f32(m.hp);
    s.u8(m.alive);
}

struct CoopNpcStates {
    static constexpr uint8_t kType = msg::CoopNpcStates;
    uint8_t count = 0;  // as announced; written as entries.size()
    std::vector<NpcStateEntry> entries;
};
void serialize(auto& s, Is<CoopNpcStates> auto& m) {
    s.list(m.count, m.entries, [&](auto& e) { serialize(s, e, kNoticeTextMax); });
}

struct CoopConversationNotice {
    static constexpr uint8_t kType = msg::CoopConversationNotice;
    static constexpr uint8_t kStarted = 11;
    static constexpr uint8_t kJoined = 12;
    static constexpr uint8_t kWaiting = 13;
    uint8_t state = 0;
    std::string title;
    std::string key;
    std::string menu;
    uint16_t next = 0;
    uint16_t starter = 0;
};
void serialize(auto& s, Is<CoopConversationNotice> auto& m) {
    s.u8(m.state);
    s.string16(m.title, kNoticeTextMax);
    s.string16(m.key, kNoticeKeyMax);
    s.string16(m.menu, kNoticeKeyMax);
    s.u16(m.next);
    s.u16(m.starter);
}

}  // namespace kel
