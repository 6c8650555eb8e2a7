// The places of the bots' ENet hosts.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include "platform/host_pool.h"
#include "protocol/catalogue.h"

namespace kel::test {
namespace {

ENetHost* hostIn(uint32_t slot) {
    const HostPlacement placement(slot);
    return enet_host_create(nullptr, 1, kChannelCount, 0, 0);
}

// A slot's host, peer and channels lie at the slot's places, in slot order; a
// slot's next host takes the places its last one left. A place that is taken, a
// slot past the pool and a host made without a placement come from the heap.
TEST(HostPool, ASlotsHostTakesThePlaceItsLastOneLeft) {
    ASSERT_EQ(initializeEnetWithHostPool(), 0);
    reserveHostPool(4, kChannelCount);

    ENetHost* second = hostIn(2);
    ENetHost* third = hostIn(3);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    const auto at = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
    EXPECT_GT(at(third), at(second));
    EXPECT_GT(at(third->peers), at(second->peers));
    const auto gap = at(third) - at(second);
    EXPECT_GE(gap, sizeof(ENetHost));
    EXPECT_LT(gap, sizeof(ENetHost) + 64);

    // Slot 2's place is taken: its second host comes from the heap.
    ENetHost* again = hostIn(2);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, second);
    ENetHost* beyond = hostIn(99);
    ENetHost* unplaced = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
    ASSERT_NE(beyond, nullptr);
    ASSERT_NE(unplaced, nullptr);
    for (ENetHost* h : {again, beyond, unplaced}) {
        EXPECT_TRUE(at(h) < at(second) || at(h) > at(third)) << "a heap host inside the pool";
        enet_host_destroy(h);
    }

    // The hosts work: they connect as any other, with their channels placed.
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 9;
    const auto connect = [&](uint32_t slot, ENetHost* host) {
        const HostPlacement placement(slot);
        return enet_host_connect(host, &address, kChannelCount, 0);
    };
    ASSERT_NE(connect(2, second), nullptr);
    ASSERT_NE(connect(3, third), nullptr);
    EXPECT_GT(at(third->peers->channels), at(second->peers->channels));
    ENetPeer* const secondPeer = second->peers;
    ENetChannel* const secondChannels = second->peers->channels;
    enet_host_destroy(second);
    ENetHost* next = hostIn(2);
    EXPECT_EQ(next, second);
    EXPECT_EQ(next->peers, secondPeer);
    ASSERT_NE(connect(2, next), nullptr);
    EXPECT_EQ(next->peers->channels, secondChannels);
    enet_host_destroy(next);
    enet_host_destroy(third);
}

}  // namespace
}  // namespace kel::test
