#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/catalogue.h"
#include "protocol/layout.h"

// The server's messages that the world log reports. Lists are written with
// the count of their entries; a reader keeps the count as announced.
namespace kel {

struct PlayerJoined {
    static constexpr uint8_t kType = msg::PlayerJoined;
    uint16_t playerId = 0;
    std::string name;
};
void serialize(auto& s, Is<PlayerJoined> auto& m) {
    s.u16(m.playerId);
    s.string16(m.name, kLongTextMax);
}

struct PlayerLeft {
    static constexpr uint8_t kType = msg::PlayerLeft;
    uint16_t playerId = 0;
};
void serialize(auto& s, Is<PlayerLeft> auto& m) { s.u16(m.playerId); }

// The body of StreamIn. The bot logs only id, flags, name, className and
// position; the later groups are read so that the whole record is consumed and
// are kept under their position in the record.
struct StreamIn {
    static constexpr uint8_t kType = msg::StreamIn;
    static constexpr size_t kNameMax = 64;
    static constexpr size_t kTextMax = 128;
    static constexpr uint8_t kNpcFlag = 0x01;
    uint16_t id = 0;
    uint8_t flags = 0;
    std::string name;
    std::string className;  // logged for NPCs only
    Vec3 position;
    float group6 = 0;
    std::array<uint32_t, 4> group7{};
    std::array<float, 2> group8{};
    uint8_t group9 = 0;
    uint16_t group10 = 0xFFFF;
    std::array<std::string, 3> group11;
};
void serialize(auto& s, Is<StreamIn> auto& m) {
    s.u16(m.id);
    s.u8(m.flags);
    s.string16(m.name, StreamIn::kNameMax);
    s.string16(m.className, StreamIn::kTextMax);
    s.vec3(m.position);
    s.f32(m.group6);
    for (auto& v : m.group7) s.u32(v);
    for (auto& v : m.group8) s.f32(v);
    s.u8(m.group9);
    s.u16(m.group10);
    for (auto& text : m.group11) s.string16(text, StreamIn::kTextMax);
}

struct StreamOut {
    static constexpr uint8_t kType = msg::StreamOut;
    uint16_t id = 0;
};
void serialize(auto& s, Is<StreamOut> auto& m) { s.u16(m.id); }

// ChatLine ('K'): the trailing mark byte is optional; 1 marks a lobby line.
struct ChatLine {
    static constexpr uint8_t kType = msg::ChatLine;
    uint32_t unused = 0;
    std::string text;
    std::optional<uint8_t> mark;
};
void serialize(auto& s, Is<ChatLine> auto& m) {
    s.u32(m.unused);
    s.string16(m.text, kLongTextMax);
    s.trailing(m.mark, 1, [&](auto& mark) { s.u8(mark); });
}

struct ClientEvent {
    static constexpr uint8_t kType = msg::ClientEvent;
    std::string name;
};
void serialize(auto& s, Is<ClientEvent> auto& m) { s.string16(m.name, kLongTextMax); }

struct NpcControl {
    static constexpr uint8_t kType = msg::NpcControl;
    uint16_t npcId = 0;
    uint8_t control = 0;
};
void serialize(auto& s, Is<NpcControl> auto& m) {
    s.u16(m.npcId);
    s.u8(m.control);
}

struct SnapshotRequest {
    static constexpr uint8_t kType = msg::SnapshotRequest;
    uint16_t character = 0;
};
void serialize(auto& s, Is<SnapshotRequest> auto& m) { s.u16(m.character); }

// The skill list of CharacterSkills ('Q') and of the bot's own Skills (13):
// a character id, a uint16 count, one byte per skill. Reading stops at the
// first byte missing from a short message, which is kept as 0.
struct SkillList {
    uint16_t character = 0;
    uint16_t count = 0;           // as announced; written as skills.size()
    std::vector<uint8_t> skills;  // as read
};
void serialize(auto& s, Is<SkillList> auto& m) {
    s.u16(m.character);
    s.list(m.count, m.skills, [&](auto& skill) { s.u8(skill); });
}

struct CharacterSkills : SkillList {
    static constexpr uint8_t kType = msg::CharacterSkills;
};

struct WorldTime {
    static constexpr uint8_t kType = msg::WorldTime;
    static constexpr uint8_t kSetNowFlag = 0x01;
    float timeOfDay = 0;  // seconds
    float pace = 0;
    uint8_t flags = 0;
};
void serialize(auto& s, Is<WorldTime> auto& m) {
    s.f32(m.timeOfDay);
    s.f32(m.pace);
    s.u8(m.flags);
}

}  // namespace kel
