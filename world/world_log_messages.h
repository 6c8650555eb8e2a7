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
void write(Writer& out, const PlayerJoined& m);
void read(MessageReader& in, PlayerJoined& m);

struct PlayerLeft {
    static constexpr uint8_t kType = msg::PlayerLeft;
    uint16_t playerId = 0;
};
void write(Writer& out, const PlayerLeft& m);
void read(MessageReader& in, PlayerLeft& m);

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
void write(Writer& out, const StreamIn& m);
void read(MessageReader& in, StreamIn& m);

struct StreamOut {
    static constexpr uint8_t kType = msg::StreamOut;
    uint16_t id = 0;
};
void write(Writer& out, const StreamOut& m);
void read(MessageReader& in, StreamOut& m);

// ChatLine ('K'): the trailing mark byte is optional; 1 marks a lobby line.
struct ChatLine {
    static constexpr uint8_t kType = msg::ChatLine;
    uint32_t unused = 0;
    std::string text;
    std::optional<uint8_t> mark;
};
void write(Writer& out, const ChatLine& m);
void read(MessageReader& in, ChatLine& m);

struct ClientEvent {
    static constexpr uint8_t kType = msg::ClientEvent;
    std::string name;
};
void write(Writer& out, const ClientEvent& m);
void read(MessageReader& in, ClientEvent& m);

struct NpcControl {
    static constexpr uint8_t kType = msg::NpcControl;
    uint16_t npcId = 0;
    uint8_t control = 0;
};
void write(Writer& out, const NpcControl& m);
void read(MessageReader& in, NpcControl& m);

struct SnapshotRequest {
    static constexpr uint8_t kType = msg::SnapshotRequest;
    uint16_t character = 0;
};
void write(Writer& out, const SnapshotRequest& m);
void read(MessageReader& in, SnapshotRequest& m);

// The skill list of CharacterSkills ('Q') and of the bot's own Skills (13):
// a character id, a uint16 count, one byte per skill. Reading stops at the
// first byte missing from a short message, which is kept as 0.
struct SkillList {
    uint16_t character = 0;
    uint16_t count = 0;           // as announced; write() writes skills.size()
    std::vector<uint8_t> skills;  // as read
};
void write(Writer& out, const SkillList& m);
void read(MessageReader& in, SkillList& m);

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
void write(Writer& out, const WorldTime& m);
void read(MessageReader& in, WorldTime& m);

}  // namespace kel
