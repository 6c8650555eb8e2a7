#pragma once
#include <cstddef>
#include <cstdint>

namespace kel {

// ENet allocates a bot's host (11 KB with its buffers) and its peer whenever
// the bot opens a link. Where bots come and go (a shaped run, links dropped
// and opened again), the heap soon holds them in no order, while the loop
// visits the bots in slot order and walks scattered memory: churn at
// players' pace cost 12% more CPU a PlayerState for it (bench/RESULTS.md).
// The pool keeps the host, the peer and the peer's channels of slot k at the
// k-th place of three arrays, so that a slot's new link takes its
// predecessor's memory and the hosts lie in the order the loop visits them.

// A slot that takes its host from the heap.
inline constexpr uint32_t kNoHostSlot = UINT32_MAX;

// enet_initialize with the pool's allocation functions: what ENet allocates
// outside a HostPlacement comes from the heap, as before. 0 on success.
int initializeEnetWithHostPool();

// Room for the hosts, peers and `channelCount` channels of `slots` bots: address
// space, whose pages the kernel gives as they are used. Called once, before
// the first link opens.
void reserveHostPool(size_t slots, size_t channelCount);

// While one lives, the host, the peer and the channels that ENet allocates
// (one each) go to this slot's places, unless a place is taken or out of the
// pool: then to the heap.
class HostPlacement {
public:
    explicit HostPlacement(uint32_t slot);
    ~HostPlacement();
    HostPlacement(const HostPlacement&) = delete;
    HostPlacement& operator=(const HostPlacement&) = delete;
};

}  // namespace kel
