#include "world/ground_items_messages.h"

namespace kel {
namespace {

void writeVec3(Writer& out, const Vec3& v) { out.writeVec3(v.x, v.y, v.z); }

}  // namespace

void write(Writer& out, const DropItem& m) {
    out.writeU32(m.lead);
    out.writeString(m.item, kItemInstanceMax);
    out.writeU32(static_cast<uint32_t>(m.amount));
    writeVec3(out, m.position);
    writeVec3(out, m.rotation);
    writeVec3(out, m.velocity);
    out.writeU8(m.tail);
}
void read(MessageReader& in, DropItem& m) {
    m.lead = in.readU32();
    m.item = in.readString(kItemInstanceMax);
    m.amount = in.readI32();
    m.position = in.readVec3();
    m.rotation = in.readVec3();
    m.velocity = in.readVec3();
    m.tail = in.readU8();
}

void write(Writer& out, const MoveGroundItem& m) {
    out.writeU32(m.itemId);
    writeVec3(out, m.position);
    writeVec3(out, m.rotation);
}
void read(MessageReader& in, MoveGroundItem& m) {
    m.itemId = in.readU32();
    m.position = in.readVec3();
    m.rotation = in.readVec3();
}

void write(Writer& out, const PickUpItem& m) { out.writeU32(m.itemId); }
void read(MessageReader& in, PickUpItem& m) { m.itemId = in.readU32(); }

void write(Writer& out, const GroundItemRecord& m) {
    out.writeU32(m.itemId);
    out.writeString(m.instance, kItemInstanceMax);
    out.writeU32(static_cast<uint32_t>(m.amount));
    writeVec3(out, m.position);
    writeVec3(out, m.rotation);
    out.writeU16(m.droppedBy);
}
void read(MessageReader& in, GroundItemRecord& m) {
    m.itemId = in.readU32();
    m.instance = in.readString(kItemInstanceMax);
    m.amount = in.readI32();
    m.position = in.readVec3();
    m.rotation = in.readVec3();
    m.droppedBy = in.readU16();
}

void write(Writer& out, const GroundItemAdded& m) {
    write(out, m.item);
    out.writeU8(m.flags);
    if (m.velocity) writeVec3(out, *m.velocity);
}
void read(MessageReader& in, GroundItemAdded& m) {
    read(in, m.item);
    m.flags = in.readU8();
    if (m.flags & GroundItemAdded::kFlying) m.velocity = in.readVec3();
}

void write(Writer& out, const GroundItemMoved& m) {
    out.writeU32(m.itemId);
    writeVec3(out, m.position);
    writeVec3(out, m.rotation);
    out.writeU32(static_cast<uint32_t>(m.amount));
}
void read(MessageReader& in, GroundItemMoved& m) {
    m.itemId = in.readU32();
    m.position = in.readVec3();
    m.rotation = in.readVec3();
    m.amount = in.readI32();
}

void write(Writer& out, const GroundItemRemoved& m) {
    out.writeU32(m.itemId);
    out.writeU8(m.reason);
    out.writeU16(m.playerId);
}
void read(MessageReader& in, GroundItemRemoved& m) {
    m.itemId = in.readU32();
    m.reason = in.readU8();
    m.playerId = in.readU16();
}

void write(Writer& out, const DropResult& m) {
    out.writeU32(m.dropNumber);
    out.writeU32(m.itemId);
    out.writeU8(m.refused);
}
void read(MessageReader& in, DropResult& m) {
    m.dropNumber = in.readU32();
    m.itemId = in.readU32();
    m.refused = in.readU8();
}

void write(Writer& out, const TakeResult& m) {
    out.writeU32(m.itemId);
    out.writeU8(m.result);
}
void read(MessageReader& in, TakeResult& m) {
    m.itemId = in.readU32();
    m.result = in.readU8();
}

}  // namespace kel
