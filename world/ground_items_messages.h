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
void write(Writer& out, const DropItem& m);
void read(MessageReader& in, DropItem& m);

// MoveGroundItem (21): sets where a ground item lies and how it is turned.
struct MoveGroundItem {
    static constexpr uint8_t kType = msg::MoveGroundItem;
    uint32_t itemId = 0;
    Vec3 position;
    Vec3 rotation;
};
void write(Writer& out, const MoveGroundItem& m);
void read(MessageReader& in, MoveGroundItem& m);

// PickUpItem (22).
struct PickUpItem {
    static constexpr uint8_t kType = msg::PickUpItem;
    uint32_t itemId = 0;
};
void write(Writer& out, const PickUpItem& m);
void read(MessageReader& in, PickUpItem& m);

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
void write(Writer& out, const GroundItemRecord& m);
void read(MessageReader& in, GroundItemRecord& m);

// GroundItemAdded ('W'): a flying item (flags bit 0) carries its velocity.
// write() writes the velocity when there is one, whatever the flags say.
struct GroundItemAdded {
    static constexpr uint8_t kType = msg::GroundItemAdded;
    static constexpr uint8_t kFlying = 0x01;
    GroundItemRecord item;
    uint8_t flags = 0;
    std::optional<Vec3> velocity;
};
void write(Writer& out, const GroundItemAdded& m);
void read(MessageReader& in, GroundItemAdded& m);

// GroundItemMoved ('X').
struct GroundItemMoved {
    static constexpr uint8_t kType = msg::GroundItemMoved;
    uint32_t itemId = 0;
    Vec3 position;
    Vec3 rotation;
    int32_t amount = 0;
};
void write(Writer& out, const GroundItemMoved& m);
void read(MessageReader& in, GroundItemMoved& m);

// GroundItemRemoved ('Y'): the player id means something for a take only.
struct GroundItemRemoved {
    static constexpr uint8_t kType = msg::GroundItemRemoved;
    static constexpr uint8_t kTaken = 1;
    static constexpr uint8_t kDestroyed = 2;  // any other reason: out of range
    uint32_t itemId = 0;
    uint8_t reason = 0;
    uint16_t playerId = 0;
};
void write(Writer& out, const GroundItemRemoved& m);
void read(MessageReader& in, GroundItemRemoved& m);

// DropResult ('Z'): itemId 0 means no ground item came of the drop; then
// refused tells a refusal (item back in the inventory) from a script's removal.
struct DropResult {
    static constexpr uint8_t kType = msg::DropResult;
    uint32_t dropNumber = 0;
    uint32_t itemId = 0;
    uint8_t refused = 0;
};
void write(Writer& out, const DropResult& m);
void read(MessageReader& in, DropResult& m);

// TakeResult ('['): result non-zero = taken.
struct TakeResult {
    static constexpr uint8_t kType = msg::TakeResult;
    uint32_t itemId = 0;
    uint8_t result = 0;
};
void write(Writer& out, const TakeResult& m);
void read(MessageReader& in, TakeResult& m);

}  // namespace kel
