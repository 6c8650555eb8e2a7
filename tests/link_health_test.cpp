// ENet's view of a link, as a real ENet client sees the stand-in server.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <chrono>
#include <functional>
#include <optional>

#include "core/link_health.h"
#include "core/stalls.h"
#include "protocol/catalogue.h"
#include "protocol/messages/handshake_messages.h"
#include "tests/fixtures.h"

namespace kel::test {
namespace {

// One ENet client with its own host, set up as a bot's (range coder, three channels).
class Client {
public:
    explicit Client(uint16_t port) {
        host_ = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
        enet_host_compress_with_range_coder(host_);
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = port;
        peer = enet_host_connect(host_, &address, kChannelCount, 0);
    }
    ~Client() { enet_host_destroy(host_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Services the host until `done` holds after an event or a pass; false after 5 s.
    bool serviceUntil(const std::function<bool(const ENetEvent&)>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            ENetEvent event{};
            const int r = enet_host_service(host_, &event, 5);
            if (r > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            if (done(event)) return true;
        }
        return false;
    }
    void sendReliable(const Writer& message) {
        enet_peer_send(peer, 0, enet_packet_create(message.bytes().data(), message.bytes().size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host_);
    }

    ENetPeer* peer = nullptr;

private:
    ENetHost* host_ = nullptr;
};

// ENet starts every peer at 500 ms with lastReceiveTime 0, and still holds
// both when the connection is made: the handshake is acknowledged on the
// server's side only. The first acknowledgement of a reliable send (here a
// Hello) sets the round trip to what it measured and lastReceiveTime to
// ENet's clock: from then on the link counts as measured and is sampled. The
// stall watch sees the bot wait from that send to its acknowledgement.
TEST(LinkHealth, ARoundTripCountsAsMeasuredFromTheFirstAcknowledgement) {
    LiveServer live;
    Client client(live.server.port());
    EXPECT_EQ(client.peer->roundTripTime, static_cast<uint32_t>(ENET_PEER_DEFAULT_ROUND_TRIP_TIME));
    EXPECT_EQ(client.peer->lastReceiveTime, 0u);
    EXPECT_FALSE(roundTripMeasured(*client.peer));

    ASSERT_TRUE(client.serviceUntil([](const ENetEvent& e) { return e.type == ENET_EVENT_TYPE_CONNECT; }));
    EXPECT_EQ(client.peer->roundTripTime, static_cast<uint32_t>(ENET_PEER_DEFAULT_ROUND_TRIP_TIME));
    EXPECT_EQ(client.peer->lastReceiveTime, 0u);
    BotRecord bot;
    bot.link.phase = LinkPhase::Connected;
    bot.link.peer = client.peer;
    Figures f;
    NetworkFigures network;
    EXPECT_EQ(sampleLinkHealth(f, bot.link, &network), std::nullopt);
    EXPECT_EQ(f.rttMs.count(), 0u) << "the starting estimate is no measurement";
    EXPECT_EQ(network.rttMs.count(), 0u);
    Stalls::lookAtPeer(bot, 1000);
    EXPECT_EQ(bot.link.waitingSinceMs, 0u);

    client.sendReliable(encode(Hello{.protocol = kProtocolVersion, .playerName = "Probe"}));
    Stalls::lookAtPeer(bot, 1005);
    EXPECT_EQ(bot.link.waitingSinceMs, 1005u) << "the server owes the Hello's acknowledgement";
    ASSERT_TRUE(client.serviceUntil([&](const ENetEvent&) { return enet_list_empty(&client.peer->sentReliableCommands); }));
    EXPECT_TRUE(roundTripMeasured(*client.peer));
    EXPECT_LT(client.peer->roundTripTime, 100u) << "loopback";
    const std::optional<uint32_t> rtt = sampleLinkHealth(f, bot.link, &network);
    ASSERT_TRUE(rtt.has_value());
    EXPECT_EQ(*rtt, client.peer->roundTripTime);
    EXPECT_EQ(network.rttMs.max(), *rtt) << "a shaped bot's network has the same sample";
    EXPECT_EQ(network.lossBasisPoints.count(), 1u);
    EXPECT_EQ(f.rttMs.count(), 1u);
    EXPECT_EQ(f.rttMs.max(), *rtt);
    EXPECT_EQ(f.rttVarianceMs.count(), 1u);
    EXPECT_EQ(f.throttleBasisPoints.max(), 10000u) << "a new link sends its whole window";
    Stalls::lookAtPeer(bot, 1010);
    EXPECT_EQ(bot.link.waitingSinceMs, 0u);
    EXPECT_EQ(bot.link.rttMs, *rtt);

    // No acknowledgement since: ENet's round trip is the old one, no new measurement.
    EXPECT_EQ(sampleLinkHealth(f, bot.link), std::nullopt);
    EXPECT_EQ(f.rttMs.count(), 1u);
    EXPECT_EQ(f.lossBasisPoints.count(), 1u);
    const uint32_t firstAck = client.peer->lastReceiveTime;
    client.sendReliable(encode(Hello{.protocol = kProtocolVersion, .playerName = "Probe"}));
    ASSERT_TRUE(client.serviceUntil([&](const ENetEvent&) {
        return enet_list_empty(&client.peer->sentReliableCommands) && client.peer->lastReceiveTime != firstAck;
    }));
    EXPECT_TRUE(sampleLinkHealth(f, bot.link).has_value());
    EXPECT_EQ(f.rttMs.count(), 2u);
}

// ENet counts the datagrams it sent again over an interval of 10 s and starts
// from 0 in the next: the samples add the rise within an interval and all of
// a new interval's count, so none is counted twice. Shares come out in
// hundredths of a per cent of ENet's scales. Each sample here follows an
// acknowledgement (ENet's clock of it moves on).
TEST(LinkHealth, SamplesCountEachLostPacketOnceAndShareInBasisPoints) {
    const struct {
        uint32_t epoch, lost;
        uint64_t total;
    } samples[] = {{0, 0, 0}, {100, 2, 2}, {100, 2, 2}, {100, 5, 5}, {10100, 1, 6}, {10100, 1, 6}, {20100, 0, 6},
                   {20100, 4, 10}};
    ENetPeer peer{};
    peer.lastReceiveTime = 1;
    peer.packetThrottle = ENET_PEER_PACKET_THROTTLE_SCALE / 2;
    Link link;
    link.peer = &peer;
    Figures f;
    for (const auto& s : samples) {
        ++peer.lastReceiveTime;
        peer.packetLossEpoch = s.epoch;
        peer.packetsLost = s.lost;
        sampleLinkHealth(f, link);
        EXPECT_EQ(f.packetsLost, s.total) << s.epoch << " " << s.lost;
    }
    EXPECT_EQ(f.throttleBasisPoints.max(), 5000u);
    const struct {
        uint32_t packetLoss;
        uint64_t basisPoints;
    } losses[] = {{0, 0}, {655, 100}, {ENET_PEER_PACKET_LOSS_SCALE / 4, 2500}, {ENET_PEER_PACKET_LOSS_SCALE, 10000}};
    for (const auto& l : losses) {
        Figures one;
        ++peer.lastReceiveTime;
        peer.packetLoss = l.packetLoss;
        sampleLinkHealth(one, link);
        EXPECT_EQ(one.lossBasisPoints.max(), l.basisPoints) << l.packetLoss;
    }
}

}  // namespace
}  // namespace kel::test
