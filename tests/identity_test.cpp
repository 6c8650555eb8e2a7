// Identity challenges answered by the real bots and verified by the stand-in server.
#include <gtest/gtest.h>

#include "identity/identity.h"
#include "protocol/catalogue.h"
#include "protocol/eddsa.h"
#include "protocol/messages/identity_messages.h"
#include "protocol/reader.h"
#include "protocol/writer.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

// Built by hand: the Writer would cap a challenge that the test wants over-long.
std::vector<uint8_t> challengePacket(const std::string& text) {
    Writer w(msg::IdentityChallenge);
    w.writeU16(static_cast<uint16_t>(text.size()));
    w.writeRaw(text.data(), text.size());
    return bytesOf(w);
}

// True when the IdentitySignature packet signs `text` under the bot's key.
bool signs(const std::vector<uint8_t>& packet, const std::string& salt, const std::string& name,
           const std::string& text) {
    EXPECT_EQ(packet.size(), 131u);
    EXPECT_EQ(packet[0], msg::IdentitySignature);
    MessageReader in(packet.data() + 1, packet.size() - 1);
    const std::string signature = fromHex(in.readString(128));
    const std::string key = fromHex(publicKeyHex(salt, name));
    return signature.size() == 64 &&
           eddsaCheck(reinterpret_cast<const uint8_t*>(signature.data()), reinterpret_cast<const uint8_t*>(key.data()),
                      reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(IdentityText, LowersOnlyAsciiCapitalsOfTheName) {
    EXPECT_EQ(identitySignedText("abc", "Bot1"), "kel-identity1|abc|bot1");
    EXPECT_EQ(identitySignedText("", "ÄBc-Z"), "kel-identity1||Äbc-z");
}

TEST(IdentityAnswer, SignsAtOnceOrHoldsTheNewestAnswerBack) {
    BotHarness h("Bot1");
    h.receive(challengePacket("first"), 1000);
    ASSERT_EQ(h.sink.packets.size(), 1u);
    EXPECT_EQ(h.sink.packets[0].flags, 1);
    EXPECT_EQ(h.sink.packets[0].channel, 0);
    EXPECT_TRUE(signs(h.sink.packets[0].bytes, "kel-bot", "Bot1", "kel-identity1|first|bot1"));
    EXPECT_EQ(h.log(), "");

    const std::string max64(64, 'c');
    const std::string over64(65, 'c');
    h.receive(challengePacket(max64));
    h.receive(challengePacket(over64));
    h.receive({msg::IdentityChallenge, 9});
    ASSERT_EQ(h.sink.packets.size(), 4u);
    EXPECT_TRUE(signs(h.sink.packets[1].bytes, "kel-bot", "Bot1", "kel-identity1|" + max64 + "|bot1"));
    EXPECT_TRUE(signs(h.sink.packets[2].bytes, "kel-bot", "Bot1", "kel-identity1||bot1"));
    EXPECT_TRUE(signs(h.sink.packets[3].bytes, "kel-bot", "Bot1", "kel-identity1||bot1"));

    h.sink.packets.clear();
    h.settings.identity.authDelayMs = 1000;
    h.settings.identity.identitySalt = "s";
    h.receive(challengePacket("one"), 5000);
    h.receive(challengePacket("two"), 5100);
    EXPECT_EQ(h.log(), "[Bot1] identity signature held back 1000 ms\n[Bot1] identity signature held back 1000 ms\n");
    sendHeldSignature(h.run, h.bot, 6099);
    EXPECT_TRUE(h.sink.packets.empty());
    // Due while the link is away or still connecting: it waits for the link.
    for (const LinkPhase away : {LinkPhase::Dropped, LinkPhase::Connecting}) {
        h.bot.link.phase = away;
        sendHeldSignature(h.run, h.bot, 6200);
        EXPECT_TRUE(h.sink.packets.empty());
        EXPECT_EQ(h.bot.identity.signatureDueMs, 6100u);
    }
    h.bot.link.phase = LinkPhase::Connected;
    sendHeldSignature(h.run, h.bot, 6100);
    sendHeldSignature(h.run, h.bot, 7000);
    ASSERT_EQ(h.sink.packets.size(), 1u);
    EXPECT_TRUE(signs(h.sink.packets[0].bytes, "s", "Bot1", "kel-identity1|two|bot1"));
    EXPECT_EQ(h.bot.identity.signatureDueMs, 0u);
    EXPECT_NE(h.log().find("[Bot1] identity signature sent\n"), std::string::npos);
}

TEST(IdentityLive, ServerVerifiesAnswersAtOnceAndHeldBack) {
    LiveServer live;
    BotProcess quick({"--port", live.port(), "--name", "Quick", "--seconds", "8"});
    BotProcess slow({"--port", live.port(), "--name", "Slow", "--auth-delay", "1500", "--seconds", "8"});
    const uint32_t quickId = live.clientId("Quick");
    const uint32_t slowId = live.clientId("Slow");
    ASSERT_NE(quickId, 0u);
    ASSERT_NE(slowId, 0u);

    live.server.sendChallenge(quickId, "9f1c3a7e5b2d4068");
    ASSERT_TRUE(live.waitForCount(msg::IdentitySignature, 1, 3000, quickId));
    live.server.sendChallenge(quickId, std::string(65, 'x'));
    ASSERT_TRUE(live.waitForCount(msg::IdentitySignature, 2, 3000, quickId));
    EXPECT_EQ(live.server.clientNamed("Quick")->signatureVerdicts, (std::vector<bool>{true, true}));

    live.server.sendChallenge(slowId, "old");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64_t newSentMs = testserver::steadyMs();
    live.server.sendChallenge(slowId, "new");
    ASSERT_TRUE(slow.waitForOutput("[Slow] identity signature held back 1500 ms\n", 2000));
    ASSERT_TRUE(live.waitForCount(msg::IdentitySignature, 1, 4000, slowId));
    ASSERT_TRUE(slow.waitForOutput("[Slow] identity signature sent\n", 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto answers = live.received(msg::IdentitySignature, slowId);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(signs(answers[0].bytes, "kel-bot", "Slow", "kel-identity1|new|slow"));
    EXPECT_EQ(live.server.clientNamed("Slow")->signatureVerdicts, (std::vector<bool>{true}));

    // The answer comes about 1.5 s after the newest challenge.
    EXPECT_GE(answers[0].ms, newSentMs + 1300);
    EXPECT_LT(answers[0].ms, newSentMs + 3500);
    EXPECT_EQ(quick.wait(15000), 0);
    EXPECT_EQ(slow.wait(15000), 0);
    EXPECT_EQ(quick.output().find("identity signature"), std::string::npos);
}

}  // namespace
}  // namespace kel::test
