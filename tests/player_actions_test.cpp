// Chat, Skills, Sleep and the gate winch, fed and captured outside any network.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/feature.h"
#include "protocol/catalogue.h"
#include "protocol/writer.h"
#include "tests/fixtures.h"
#include "world/player_actions.h"
#include "world/walking.h"

namespace kel::test {
namespace {

// Calls the bot's action functions directly with made-up clock times in milliseconds and compares
// the packets, log text and timers left in a BotHarness. Entering the world sends the skills and
// the sleep at once and arms timers for the gate, the chat and the drop. Later calls of chatTick
// and gateTick act when the time they are given has reached the timer. The small byte builders
// write the expected packets field by field, so the layout is checked apart from the code that
// sends it.
std::vector<uint8_t> skillsBytes(uint16_t player, const std::vector<uint8_t>& skills) {
    Writer w(msg::Skills);
    w.writeU16(player);
    w.writeU16(static_cast<uint16_t>(skills.size()));
    w.writeRaw(skills.data(), skills.size());
    return bytesOf(w);
}

std::vector<uint8_t> sleepBytes(float hours) {
    Writer w(msg::Sleep);
    w.writeF32(hours);
    return bytesOf(w);
}

std::vector<uint8_t> chatBytes(const std::string& text, bool lobby) {
    Writer w(msg::Chat);
    w.writeU16(static_cast<uint16_t>(text.size()));
    w.writeRaw(text.data(), text.size());
    // Without the lobby mark no byte is written at all, so a plain chat ends with its text.
    if (lobby) w.writeU8(1);
    return bytesOf(w);
}

std::vector<uint8_t> worldCallBytes(const std::string& target, const std::string& user, float value) {
    Writer w(msg::WorldCall);
    w.writeU8(1);
    // The empty first and last texts still write their length of 0. Nothing is shortened here, so
    // a caller that expects a cut text has to pass it already cut.
    for (const std::string& text : {std::string(), std::string("Message.Door"), target,
                                    std::string("m_CurrentSection"), user, std::string()}) {
        w.writeU16(static_cast<uint16_t>(text.size()));
        w.writeRaw(text.data(), text.size());
    }
    w.writeF32(value);
    w.writeU8(0);
    return bytesOf(w);
}

std::vector<std::vector<uint8_t>> sentBytes(const BotHarness& h) {
    std::vector<std::vector<uint8_t>> out;
    for (const SentPacket& p : h.sink.packets) out.push_back(p.bytes);
    return out;
}

TEST(EnterWorldActions, SkillsThenSleepRightAfterEnterWorld) {
    struct Case {
        const char* what;
        std::vector<uint8_t> skills;
        float sleep;
        std::vector<std::vector<uint8_t>> afterEnterWorld;
    };
    // The 6 in the skills packets is the player id set in the loop below. A sleep of zero or less
    // sends nothing.
    const Case cases[] = {
        {"nothing configured", {}, 0.0f, {}},
        {"skills only", {22, 23}, 0.0f, {skillsBytes(6, {22, 23})}},
        {"sleep only", {}, 0.5f, {sleepBytes(0.5f)}},
        {"negative sleep sends nothing", {}, -2.0f, {}},
        {"both, skills first", {44}, 8.0f, {skillsBytes(6, {44}), sleepBytes(8.0f)}},
    };
    for (const Case& c : cases) {
        BotHarness h;
        h.settings.actions.skills = c.skills;
        h.settings.actions.sleepHours = c.sleep;
        h.bot.playerId = 6;
        // Puts the bot straight into the state after the handshake, from which the step enters the
        // world.
        h.bot.link.phase = LinkPhase::Welcomed;
        enterWorldStep(h.run, h.bot, 50'000);
        auto sent = sentBytes(h);
        // Stops the test before front() is used on an empty list.
        ASSERT_FALSE(sent.empty()) << c.what;
        EXPECT_EQ(sent.front()[0], msg::EnterWorld) << c.what;
        // EnterWorld has been checked by its type; with it removed, the rest must match exactly,
        // in content and in order.
        sent.erase(sent.begin());
        EXPECT_EQ(sent, c.afterEnterWorld) << c.what;
        for (const SentPacket& p : h.sink.packets) EXPECT_EQ(p.flags, 1) << c.what;
        EXPECT_EQ(h.log(), "") << c.what;
    }
}

TEST(EnterWorldActions, ArmTheGateChatDropLinkAndDropTimers) {
    BotHarness h;
    h.settings.actions.chatAtSeconds = 3;
    h.settings.handshake.dropLinkAfterSeconds = 10;
    h.settings.groundItems.dropItem = "ItMw_1H_Torch";
    // Entry at 50'000 plus the configured 3 s gives the chat time 53'000, and plus 10 s the link
    // drop at 60'000. Gate and item drop use a fixed delay of 2 s, which gives 52'000.
    enterWorldWork(h.run, h.bot, 50'000);
    EXPECT_EQ(h.bot.actions.gateDueMs, 52'000u);
    EXPECT_EQ(h.bot.actions.chatDueMs, 53'000u);
    EXPECT_EQ(h.bot.reconnect.dropLinkDueMs, 60'000u);
    EXPECT_EQ(h.bot.groundItems.dropDueMs, 52'000u);

    // Entering again (after a dropped link) re-arms the gate and the drop but
    // keeps the chat time that was already set.
    enterWorldWork(h.run, h.bot, 70'000);
    EXPECT_EQ(h.bot.actions.gateDueMs, 72'000u);
    // A newly set time would be 73'000. Keeping the old one means that a reconnect does not
    // postpone the chat.
    EXPECT_EQ(h.bot.actions.chatDueMs, 53'000u);
    EXPECT_EQ(h.bot.groundItems.dropDueMs, 72'000u);

    BotHarness noDrop;
    enterWorldWork(noDrop.run, noDrop.bot, 50'000);
    // With no item configured the due time stays 0, which stands for no drop planned.
    EXPECT_EQ(noDrop.bot.groundItems.dropDueMs, 0u);
}

TEST(ChatTick, SaysItsLineOnceWhenDueInOrOutOfTheWorld) {
    struct Case {
        const char* what;
        std::string text;
        bool lobby;
        std::vector<std::vector<uint8_t>> sent;
    };
    // Longer than the two-byte length of a chat text can express, so the text has to be cut at
    // 65535 bytes.
    const std::string longText(70000, 'x');
    const Case cases[] = {
        {"plain", "hello", false, {chatBytes("hello", false)}},
        {"command", "/time 12", false, {chatBytes("/time 12", false)}},
        {"lobby mark", "hi all", true, {chatBytes("hi all", true)}},
        {"cut to 65535 bytes", longText, false, {chatBytes(longText.substr(0, 65535), false)}},
        {"empty text sends nothing", "", false, {}},
        {"empty text, lobby mark: still nothing", "", true, {}},
    };
    for (const Case& c : cases) {
        BotHarness h;
        h.settings.actions.chatText = c.text;
        h.settings.actions.chatToLobby = c.lobby;
        h.settings.actions.chatAtSeconds = 1;
        // The due time is not set yet and must not be taken for one long past, or the line would
        // go out here.
        chatTick(h.run, h.bot, 10'000);  // not scheduled yet
        // Due at 10'000 + 1'000 = 11'000, so the tick at 10'999 is still one millisecond early.
        scheduleChat(h.run, h.bot, 10'000);
        chatTick(h.run, h.bot, 10'999);
        EXPECT_TRUE(h.sink.packets.empty()) << c.what;
        chatTick(h.run, h.bot, 11'000);
        // Long after the due time; a second packet here would mean that the line is repeated.
        chatTick(h.run, h.bot, 20'000);
        EXPECT_EQ(sentBytes(h), c.sent) << c.what;
        // An empty text never counts as sent.
        EXPECT_EQ(h.bot.actions.chatSent, !c.sent.empty()) << c.what;
        EXPECT_EQ(h.log(), "") << c.what;
    }
}

class GateTick : public ::testing::Test {
protected:
    // Each test starts inside the world with three positions to send, the first due at 2'000.
    void SetUp() override {
        h.bot.link.phase = LinkPhase::InWorld;
        h.settings.actions.gatePositions = {3, -2, 7};
        h.bot.actions.gateDueMs = 2'000;
    }
    BotHarness h;
};

TEST_F(GateTick, SendsEachPositionOnceWithItsRecordAndLine) {
    h.settings.actions.gateEverySeconds = 1.0f;
    gateTick(h.run, h.bot, 1'999);
    EXPECT_TRUE(h.sink.packets.empty());
    // The time of each send sets the next one a second later: 2'000 sends, 2'999 is too early,
    // 3'000 sends, and 4'500 is past 4'000 and sends the third.
    gateTick(h.run, h.bot, 2'000);
    gateTick(h.run, h.bot, 2'999);
    gateTick(h.run, h.bot, 3'000);
    gateTick(h.run, h.bot, 4'500);
    gateTick(h.run, h.bot, 9'000);  // the list is done
    const std::string trigger = "MainDoorEntranceOldCamp";
    const std::string user = "Interactive_Winch_C_UAID_F02F7423E0E3F2CD01_1432664233";
    EXPECT_EQ(sentBytes(h), (std::vector<std::vector<uint8_t>>{worldCallBytes(trigger, user, 3.0f),
                                                               worldCallBytes(trigger, user, -2.0f),
                                                               worldCallBytes(trigger, user, 7.0f)}));
    EXPECT_EQ(h.log(),
              "[Bot1] gate MainDoorEntranceOldCamp -> position 3\n"
              "[Bot1] gate MainDoorEntranceOldCamp -> position -2\n"
              "[Bot1] gate MainDoorEntranceOldCamp -> position 7\n");
    // The step is the index of the next position; at 3, the length of the list, nothing is left to
    // send.
    EXPECT_EQ(h.bot.actions.gateStep, 3u);
}

TEST_F(GateTick, CutsLongTextsInTheRecordButLogsTheWholeTrigger) {
    // Both texts are longer than the 128 bytes the record allows, 130 and 200, so each must be cut
    // on its own. The log line keeps all 130 characters of the trigger.
    h.settings.actions.gateTrigger = std::string(130, 't');
    h.settings.actions.gateUser = std::string(200, 'u');
    gateTick(h.run, h.bot, 2'000);
    ASSERT_EQ(h.sink.packets.size(), 1u);
    EXPECT_EQ(h.sink.packets[0].bytes, worldCallBytes(std::string(128, 't'), std::string(128, 'u'), 3.0f));
    EXPECT_EQ(h.log(), "[Bot1] gate " + std::string(130, 't') + " -> position 3\n");
}

TEST_F(GateTick, NothingOutsideTheWorld) {
    h.bot.link.phase = LinkPhase::Welcomed;
    // The due time of 2'000 is long past, so the phase alone holds the gate back. The step must
    // stay at 0, so that no position is lost before the bot is in the world.
    gateTick(h.run, h.bot, 5'000);
    EXPECT_TRUE(h.sink.packets.empty());
    EXPECT_EQ(h.bot.actions.gateStep, 0u);
}

TEST_F(GateTick, IntervalIsTruncatedAndExtremesAreClamped) {
    // The largest interval there is: some 292 million years.
    constexpr uint64_t kNever = 2'000 + uint64_t{std::numeric_limits<int64_t>::max()};
    struct Case {
        float seconds;
        uint64_t nextDue;  // after a send at 2000
    };
    // 0.0015 s is 1.5 ms and loses its fraction, which gives 2'001. For -5 s, 2'000 - 5'000 would
    // fall below zero, so the due time is held at 1 instead of wrapping to a far future. Intervals
    // too large for the signed 64-bit range are held at its maximum, and NaN counts as an interval
    // of 0.
    const Case cases[] = {
        {4.0f, 6'000},
        {0.0015f, 2'001},  // 1.5 ms
        {0.0f, 2'000},     // due at once
        {-5.0f, 1},        // due at once
        {1e30f, kNever},
        {std::numeric_limits<float>::max(), kNever},  // the product overflows to infinity
        {std::numeric_limits<float>::infinity(), kNever},
        {-std::numeric_limits<float>::infinity(), 1},
        {std::numeric_limits<float>::quiet_NaN(), 2'000},
    };
    for (const Case& c : cases) {
        BotHarness fresh;
        fresh.bot.link.phase = LinkPhase::InWorld;
        // Two positions are needed: with one, the second tick would have nothing left to send
        // whatever the due time.
        fresh.settings.actions.gatePositions = {1, 0};
        fresh.settings.actions.gateEverySeconds = c.seconds;
        fresh.bot.actions.gateDueMs = 2'000;
        gateTick(fresh.run, fresh.bot, 2'000);
        EXPECT_EQ(fresh.bot.actions.gateDueMs, c.nextDue) << c.seconds;
        // A due time at once or in the past sends the next position in the next turn.
        gateTick(fresh.run, fresh.bot, 2'000);
        // Both ticks run at 2'000, so a second packet is expected exactly when the new due time is
        // not later than that.
        EXPECT_EQ(fresh.sink.packets.size(), c.nextDue <= 2'000 ? 2u : 1u) << c.seconds;
    }
}

}  // namespace
}  // namespace kel::test
