#include "platform/host_pool.h"

#include <enet/enet.h>

#include <cstdlib>
#include <vector>

namespace kel {
namespace {

// Places a cache line apart at least, so that no two slots share one.
constexpr size_t placeSize(size_t bytes) { return (bytes + 63) / 64 * 64; }

class Places {
public:
    size_t bytes() const { return bytes_; }
    void reserve(size_t count, size_t bytes) {
        if (base_) return;
        bytes_ = bytes;
        size_ = placeSize(bytes);
        base_ = static_cast<uint8_t*>(std::malloc(count * size_));
        if (base_) taken_.assign(count, 0);
    }
    void* take(uint32_t slot) {
        if (slot >= taken_.size() || taken_[slot]) return nullptr;
        taken_[slot] = 1;
        return base_ + size_t{slot} * size_;
    }
    // False when `p` is no place of these.
    bool give(void* p) {
        // Any pointer ENet frees comes here: compared as addresses, not as pointers into the array.
        const auto at = reinterpret_cast<uintptr_t>(p), base = reinterpret_cast<uintptr_t>(base_);
        if (!base_ || at < base || at >= base + taken_.size() * size_) return false;
        taken_[(at - base) / size_] = 0;
        return true;
    }

private:
    size_t bytes_ = 0;  // what a place holds
    size_t size_ = 0;
    uint8_t* base_ = nullptr;
    std::vector<uint8_t> taken_;
};

// Kept for the whole process: ENet frees its hosts until it ends.
Places& hosts() {
    static Places places;
    return places;
}
Places& peers() {
    static Places places;
    return places;
}
// A link's channels, which its connection allocates; their number is the fleet's.
Places& channels() {
    static Places places;
    return places;
}

// Only the loop's thread opens links; the placement is its own.
thread_local uint32_t placed = kNoHostSlot;
thread_local bool hostPlaced = false, peerPlaced = false, channelsPlaced = false;

void* allocate(size_t size) {
    if (placed != kNoHostSlot) {
        // A host of one peer: the host, its peer and the peer's channels, one of each.
        if (size == sizeof(ENetHost) && !hostPlaced) {
            hostPlaced = true;
            if (void* p = hosts().take(placed)) return p;
        } else if (size == sizeof(ENetPeer) && !peerPlaced) {
            peerPlaced = true;
            if (void* p = peers().take(placed)) return p;
        } else if (size == channels().bytes() && !channelsPlaced) {
            channelsPlaced = true;
            if (void* p = channels().take(placed)) return p;
        }
    }
    return std::malloc(size);
}

void release(void* p) {
    if (!hosts().give(p) && !peers().give(p) && !channels().give(p)) std::free(p);
}

}  // namespace

int initializeEnetWithHostPool() {
    ENetCallbacks callbacks{};
    callbacks.malloc = &allocate;
    callbacks.free = &release;
    return enet_initialize_with_callbacks(ENET_VERSION, &callbacks);
}

void reserveHostPool(size_t slots, size_t channelCount) {
    hosts().reserve(slots, sizeof(ENetHost));
    peers().reserve(slots, sizeof(ENetPeer));
    channels().reserve(slots, channelCount * sizeof(ENetChannel));
}

HostPlacement::HostPlacement(uint32_t slot) {
    placed = slot;
    hostPlaced = peerPlaced = channelsPlaced = false;
}

HostPlacement::~HostPlacement() { placed = kNoHostSlot; }

}  // namespace kel
