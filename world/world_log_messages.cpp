#include "world/world_log_messages.h"

#include <algorithm>

namespace kel {

void write(Writer& out, const PlayerJoined& m) {
    out.writeU16(m.playerId);
    out.writeString(m.name, kLongTextMax);
}
void read(MessageReader& in, PlayerJoined& m) {
    m.playerId = in.readU16();
    m.name = in.readString(kLongTextMax);
}

void write(Writer& out, const PlayerLeft& m) { out.writeU16(m.playerId); }
void read(MessageReader& in, PlayerLeft& m) { m.playerId = in.readU16(); }

void write(Writer& out, const StreamIn& m) {
    out.writeU16(m.id);
    out.writeU8(m.flags);
    out.writeString(m.name, StreamIn::kNameMax);
    out.writeString(m.className, StreamIn::kTextMax);
    out.writeVec3(m.position.x, m.position.y, m.position.z);
    out.writeF32(m.group6);
    for (uint32_t v : m.group7) out.writeU32(v);
    for (float v : m.group8) out.writeF32(v);
    out.writeU8(m.group9);
    out.writeU16(m.group10);
    for (const std::string& text : m.group11) out.writeString(text, StreamIn::kTextMax);
}
void read(MessageReader& in, StreamIn& m) {
    m.id = in.readU16();
    m.flags = in.readU8();
    m.name = in.readString(StreamIn::kNameMax);
    m.className = in.readString(StreamIn::kTextMax);
    m.position = in.readVec3();
    m.group6 = in.readF32();
    for (uint32_t& v : m.group7) v = in.readU32();
    for (float& v : m.group8) v = in.readF32();
    m.group9 = in.readU8();
    m.group10 = in.readU16();
    for (std::string& text : m.group11) text = in.readString(StreamIn::kTextMax);
}

void write(Writer& out, const StreamOut& m) { out.writeU16(m.id); }
void read(MessageReader& in, StreamOut& m) { m.id = in.readU16(); }

void write(Writer& out, const ChatLine& m) {
    out.writeU32(m.unused);
    out.writeString(m.text, kLongTextMax);
    if (m.mark) out.writeU8(*m.mark);
}
void read(MessageReader& in, ChatLine& m) {
    m.unused = in.readU32();
    m.text = in.readString(kLongTextMax);
    if (in.remaining() >= 1) m.mark = in.readU8();
}

void write(Writer& out, const ClientEvent& m) { out.writeString(m.name, kLongTextMax); }
void read(MessageReader& in, ClientEvent& m) { m.name = in.readString(kLongTextMax); }

void write(Writer& out, const NpcControl& m) {
    out.writeU16(m.npcId);
    out.writeU8(m.control);
}
void read(MessageReader& in, NpcControl& m) {
    m.npcId = in.readU16();
    m.control = in.readU8();
}

void write(Writer& out, const SnapshotRequest& m) { out.writeU16(m.character); }
void read(MessageReader& in, SnapshotRequest& m) { m.character = in.readU16(); }

void write(Writer& out, const SkillList& m) {
    out.writeU16(m.character);
    const size_t n = std::min<size_t>(m.skills.size(), 0xFFFF);
    out.writeU16(static_cast<uint16_t>(n));
    out.writeRaw(m.skills.data(), n);
}
void read(MessageReader& in, SkillList& m) {
    m.character = in.readU16();
    m.count = in.readU16();
    m.skills.clear();
    for (uint32_t i = 0; i < m.count && in.ok(); ++i) m.skills.push_back(in.readU8());
}

void write(Writer& out, const WorldTime& m) {
    out.writeF32(m.timeOfDay);
    out.writeF32(m.pace);
    out.writeU8(m.flags);
}
void read(MessageReader& in, WorldTime& m) {
    m.timeOfDay = in.readF32();
    m.pace = in.readF32();
    m.flags = in.readU8();
}

}  // namespace kel
