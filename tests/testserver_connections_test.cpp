// The stand-in server's connections: a client that left is remembered, and its
// token honoured, for the resume window and then forgotten; a connection known
// to be lost (its slot resumed elsewhere, its address taken by a new one) ends.
#include <gtest/gtest.h>

#include <algorithm>

#include "protocol/layout.h"
#include "protocol/messages/handshake_messages.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

using testserver::Event;

std::vector<uint8_t> hello(uint64_t resumeToken) {
    return bytesOf(encode(Hello{.playerName = "R", .resumeToken = resumeToken}));
}

Welcome welcomeOf(RawClient& client) {
    bool ok = false;
    const Welcome welcome = decode<Welcome>(client.waitFor(msg::Welcome, 5000), &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(welcome.tokenGroup.has_value());
    return welcome;
}

bool resumed(const Welcome& w) { return w.flagsGroup && (w.flagsGroup->flags & Welcome::kResumedFlag); }

TEST(ServerConnections, AClientThatLeftAndItsTokenAreForgottenOnceTheWindowHasPassed) {
    testserver::Options options;
    options.reconnectSeconds = 1;
    LiveServer live(options);
    RawClient first(live.server.port(), hello(0));
    const Welcome before = welcomeOf(first);
    ASSERT_TRUE(first.disconnect(5000));
    ASSERT_TRUE(live.server.waitFor([](const auto& s) { return s.totals().disconnects == 1; }, 5000));
    const auto left = live.server.clientNamed("R");
    ASSERT_TRUE(left.has_value());  // remembered for the window
    EXPECT_FALSE(left->connected);
    ASSERT_TRUE(live.server.waitFor([](const auto& s) { return s.clients().empty(); }, 5000));

    RawClient late(live.server.port(), hello(before.tokenGroup->token));
    const Welcome after = welcomeOf(late);
    EXPECT_FALSE(resumed(after));
    EXPECT_NE(after.playerId, before.playerId);
}

TEST(ServerConnections, ATokenResumesItsSlotOnceAndEndsTheOldConnection) {
    LiveServer live;
    RawClient first(live.server.port(), hello(0));
    const Welcome slot = welcomeOf(first);
    const uint32_t firstClient = live.clientId("R");

    // The first connection said no goodbye: the server ends it when the slot is resumed.
    RawClient second(live.server.port(), hello(slot.tokenGroup->token));
    const Welcome again = welcomeOf(second);
    EXPECT_TRUE(resumed(again));
    EXPECT_EQ(again.playerId, slot.playerId);
    bool ended = false;
    for (const Event& e : live.server.events()) ended |= e.kind == Event::Kind::Disconnect && e.client == firstClient;
    EXPECT_TRUE(ended);
    EXPECT_EQ(live.server.totals().connected, 1u);

    RawClient third(live.server.port(), hello(slot.tokenGroup->token));
    EXPECT_FALSE(resumed(welcomeOf(third)));
    EXPECT_EQ(live.server.totals().connected, 2u);
}

TEST(ServerConnections, ANewConnectionFromTheAddressOfAConnectedOneEndsTheOldOne) {
    LiveServer live;
    const uint16_t address = freeUdpPort();
    {
        RawClient gone(live.server.port(), hello(0), address);
        welcomeOf(gone);
    }  // its socket closed without a goodbye
    const uint32_t goneClient = live.clientId("R");
    RawClient next(live.server.port(), hello(0), address);
    welcomeOf(next);
    const auto events = live.server.events();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const Event& e) {
        return e.kind == Event::Kind::Disconnect && e.client == goneClient;
    }));
    EXPECT_EQ(live.server.totals().connected, 1u);
}

}  // namespace
}  // namespace kel::test
