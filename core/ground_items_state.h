#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kel {

struct PendingPickUp {
    uint32_t itemId = 0;
    uint64_t dueMs = 0;
};

// The --drop item, the ground item it produced, and the items to pick up (--take).
struct GroundItemsState {
    // No real server announces this many items to one player within a second;
    // the bound keeps a flooding server from growing the list without end.
    static constexpr size_t kMaxPendingPickUps = 65536;
    uint64_t dropDueMs = 0;      // 0 = nothing to throw
    uint32_t moveItemId = 0;     // ground item of the last confirmed drop; 0 = none
    uint64_t moveItemDueMs = 0;  // 0 = no move pending
    std::vector<PendingPickUp> pendingPickUps;  // in the order the items were announced
};

// The item to throw (--drop) and whether to pick up what is announced (--take).
struct GroundItemsSettings {
    std::string dropItem;
    int32_t dropAmount = 1;
    bool takeItems = false;
    bool operator==(const GroundItemsSettings&) const = default;
};

}  // namespace kel
