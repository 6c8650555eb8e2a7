#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/catalogue.h"
#include "protocol/layout.h"

// Items lying in the world: what the bot asks of them and what the server
// announces. Amounts travel as uint32 and mean signed 32-bit numbers.
namespace kel {

inline constexpr size_t kItemInstanceMax = 128;

// DropItem (20): the bot throws an item from its inventory.
struct DropItem {
    static constexpr uint8_t kType = msg::DropItem;
    uint32_t lead = 1;  // always 1
    std::string item;   // instance name, cut to kItemInstanceMax
    int32_t amount = 0;
    Vec3 position;
    Vec3 rotation;
    Vec3 velocity;
    uint8_t tail = 0;  // always 0
};
void serialize(auto& s, Is<DropItem> auto& m) {
    s.u32(m.lead);
    s.string16(m.item, kItemInstanceMax);
    s.i32(m.amount);
    s.vec3(m.position);
    s.vec3(m.rotation);
    s.vec3(m.velocity);
    s.u8(m.tail);
}

// MoveGroundItem (21): sets where a ground item lies and how it is turned.
struct MoveGroundItem {
    static constexpr uint8_t kType = msg::MoveGroundItem;
    uint32_t itemId = 0;
    Vec3 position;
    Vec3 rotation;
};
void serialize(auto& s, Is<MoveGroundItem> auto& m) {
    s.u32(m.itemId);
    s.vec3(m.position);
    s.vec3(m.rotation);
}

// PickUpItem (22).
struct PickUpItem {
    static constexpr uint8_t kType = msg::PickUpItem;
    uint32_t itemId = 0;
};
void serialize(auto& s, Is<PickUpItem> auto& m) { s.u32(m.itemId); }

// One ground item as GroundItemAdded announces it.
struct GroundItemRecord {
    static constexpr uint16_t kNobody = 0xFFFF;  // droppedBy of an item no player dropped
    uint32_t itemId = 0;
    std::string instance;
    int32_t amount = 0;
    Vec3 position;
    Vec3 rotation;
    uint16_t droppedBy = kNobody;
};
void serialize(auto& s, Is<GroundItemRecord> auto& m) {
    s.u32(m.itemId);
    s.string16(m.instance, kItemInstanceMax);
    s.i32(m.amount);
    s.vec3(m.position);
    s.vec3(m.rotation);
    s.u16(m.droppedBy);
}

// GroundItemAdded ('W'): a flying item (flags bit 0) carries its velocity.
// The velocity is written when there is one, whatever the flags say.
struct GroundItemAdded {
    static constexpr uint8_t kType = msg::GroundItemAdded;
    static constexpr uint8_t kFlying = 0x01;
    GroundItemRecord item;
    uint8_t flags = 0;
    std::optional<Vec3> velocity;
};
void serialize(auto& s, Is<GroundItemAdded> auto& m) {
    serialize(s, m.item);
    s.u8(m.flags);
    s.flagged(m.flags & GroundItemAdded::kFlying, m.velocity, [&](auto& v) { s.vec3(v); });
}

// GroundItemMoved ('X').
struct GroundItemMoved {
    static constexpr uint8_t kType = msg::GroundItemMoved;
    uint32_t itemId = 0;
    Vec3 position;
    Vec3 rotation;
    int32_t amount = 0;
};
void serialize(auto& s, Is<GroundItemMoved> auto& m) {
    s.u32(m.itemId);
    s.vec3(m.position);
    s.vec3(m.rotation);
    s.i32(m.amount);
}

// GroundItemRemoved ('Y'): the player id means something for a take only.
struct GroundItemRemoved {
    static constexpr uint8_t kType = msg::GroundItemRemoved;
    static constexpr uint8_t kTaken = 1;
    static constexpr uint8_t kDestroyed = 2;  // any other reason: out of range
    uint32_t itemId = 0;
    uint8_t reason = 0;
    uint16_t playerId = 0;
};
void serialize(auto& s, Is<GroundItemRemoved> auto& m) {
    s.u32(m.itemId);
    s.u8(m.reason);
    s.u16(m.playerId);
}

// DropResult ('Z'): itemId 0 means no ground item came of the drop; then
// refused tells a refusal (item back in the inventory) from a script's removal.
struct DropResult {
    static constexpr uint8_t kType = msg::DropResult;
    uint32_t dropNumber = 0;
    uint32_t itemId = 0;
    uint8_t refused = 0;
};
void serialize(auto& s, Is<DropResult> auto& m) {
    s.u32(m.dropNumber);
    s.u32(m.itemId);
    s.u8(m.refused);
}

// TakeResult ('['): result non-zero = taken.
struct TakeResult {
    static constexpr uint8_t kType = msg::TakeResult;
    uint32_t itemId = 0;
    uint8_t result = 0;
};
void serialize(auto& s, Is<TakeResult> auto& m) {
    s.u32(m.itemId);
    s.u8(m.result);
}

}  // namespace kel
