// The dispatcher: which type bytes reach a handler, and that no received bytes,
// however short or malformed, crash a bot or read past the packet.
#include <gtest/gtest.h>

#include <random>

#include "fleet/dispatch.h"
#include "protocol/catalogue.h"
#include "protocol/messages/save_transfer_messages.h"
#include "tests/fixtures.h"

namespace kel::test {
namespace {

TEST(Dispatch, TypesOutsideTheCatalogueAreIgnoredSilently) {
    for (int type = 0; type < 256; ++type) {
        const bool handled = type >= msg::kFirstServerType && type <= msg::kLastServerType &&
                             msg::messageName(static_cast<uint8_t>(type)) != nullptr;
        BotHarness h;
        h.receive({static_cast<uint8_t>(type), 1, 0, 'x'});
        if (!handled) {
            EXPECT_EQ(h.log(), "") << type;
            EXPECT_TRUE(h.sink.packets.empty()) << type;
        }
    }
    for (uint8_t ignored : {63, 70, 71, 72, 73, 83, 108}) EXPECT_EQ(msg::messageName(ignored), nullptr) << +ignored;
    BotHarness h;
    h.receive({});
    EXPECT_EQ(h.log(), "");
}

TEST(Dispatch, PacketWithOnlyATypeByteReadsAsZeros) {
    BotHarness h;
    h.receive(std::vector<uint8_t>{msg::PlayerLeft});
    h.receive(std::vector<uint8_t>{msg::NpcControl});
    EXPECT_EQ(h.log(), "[Bot1] player left: 0\n[Bot1] NPC 0 control: 0\n");
}

// Every server type, fed random and truncated bodies. The packet is copied into
// a buffer of its exact size, so AddressSanitizer sees any read past its end.
TEST(Dispatch, RandomAndTruncatedBodiesNeverCrash) {
    std::mt19937 random(20261216);
    BotHarness h;
    h.bot.link.phase = LinkPhase::Welcomed;
    for (int type = msg::kFirstServerType; type <= msg::kLastServerType; ++type) {
        for (int round = 0; round < 300; ++round) {
            const size_t length = 1 + random() % (round < 100 ? 8 : 300);
            std::unique_ptr<uint8_t[]> packet(new uint8_t[length]);
            packet[0] = static_cast<uint8_t>(type);
            for (size_t i = 1; i < length; ++i) packet[i] = static_cast<uint8_t>(random());
            // Small counts make strings that fit, so handlers get past their first field.
            if (length > 3 && round % 2 == 0) packet[2] = 0;
            dispatchMessage(h.run, h.bot, packet.get(), length, 1'000'000);
        }
    }
    // The only replies a received message can cause here are whole answers.
    ASSERT_FALSE(h.sink.packets.empty());
    for (const SentPacket& p : h.sink.packets) {
        bool ok = false;
        if (p.bytes[0] == msg::IdentitySignature) {
            EXPECT_EQ(p.bytes.size(), 131u);
        } else if (p.bytes[0] == msg::HeroSnapshot) {
            EXPECT_EQ(decode<HeroSnapshot>(p.bytes, &ok).hero, "bot-hero:Bot1");
            EXPECT_TRUE(ok);
        } else {
            EXPECT_EQ(p.bytes, std::vector<uint8_t>{msg::SaveReady});
        }
    }
    h.logSink.text.clear();
    h.receive({msg::PlayerLeft, 9, 0});
    EXPECT_EQ(h.log(), "[Bot1] player left: 9\n");
}

}  // namespace
}  // namespace kel::test
