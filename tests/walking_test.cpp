// Entering the world, the circle walk and the server's character commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "protocol/catalogue.h"
#include "protocol/messages/walking_messages.h"
#include "protocol/reader.h"
#include "protocol/writer.h"
#include "tests/fixtures.h"
#include "tests/support.h"
#include "world/walking.h"

namespace kel::test {
namespace {

struct State {
    uint16_t playerId;
    Vec3 position, velocity;
    float heading;
};

// Reads a PlayerState and checks every constant field on the way.
State readPlayerState(const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(bytes.size(), 108u);
    EXPECT_EQ(bytes[0], msg::PlayerState);
    MessageReader in(bytes.data() + 1, bytes.size() - 1);
    State s{};
    s.playerId = in.readU16();
    s.position = in.readVec3();
    s.velocity = in.readVec3();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(in.readF32(), 0.0f);
    s.heading = in.readF32();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(in.readF32(), 0.0f);
    EXPECT_EQ(in.readU16(), 0);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(in.readF32(), 0.0f);
    EXPECT_EQ(in.readU8(), 255);
    EXPECT_EQ(in.readU16(), 0);
    EXPECT_EQ(in.readF32(), 0.0f);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(in.readU16(), 0);
    EXPECT_EQ(in.readF32(), 0.0f);
    EXPECT_EQ(in.readF32(), 1.0f);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(in.readU16(), 0);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.remaining(), 0u);
    return s;
}

Vec3 readEnterWorld(const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(bytes.size(), 17u);
    EXPECT_EQ(bytes[0], msg::EnterWorld);
    MessageReader in(bytes.data() + 1, bytes.size() - 1);
    const Vec3 p = in.readVec3();
    EXPECT_EQ(in.readF32(), 0.0f);
    return p;
}

std::vector<uint8_t> command(uint16_t character, uint8_t code, const std::vector<float>& args = {}) {
    Writer w(msg::CharacterCommand);
    w.writeU16(character);
    w.writeU8(code);
    for (float a : args) w.writeF32(a);
    return bytesOf(w);
}

class Walking : public ::testing::Test {
protected:
    void SetUp() override {
        h.bot.link.phase = LinkPhase::Welcomed;
        h.bot.playerId = 5;
    }
    BotHarness h;
};

TEST_F(Walking, EntersAtItsCircleAndWalksInTheSameTurn) {
    enterWorldStep(h.run, h.bot, 1000);
    walkStep(h.run, h.bot, 1000);
    ASSERT_EQ(h.sink.packets.size(), 2u);
    const Vec3 entry = readEnterWorld(h.sink.packets[0].bytes);
    EXPECT_EQ(entry.x, 300.0f);
    EXPECT_EQ(entry.y, 0.0f);
    EXPECT_EQ(h.sink.packets[0].flags, 1);
    EXPECT_EQ(h.sink.packets[0].channel, 0);

    const State s = readPlayerState(h.sink.packets[1].bytes);
    EXPECT_EQ(h.sink.packets[1].flags, 0);
    EXPECT_EQ(h.sink.packets[1].channel, 1);
    EXPECT_EQ(s.playerId, 5);
    EXPECT_FLOAT_EQ(s.position.x, 300.0f * std::cos(0.05f));
    EXPECT_FLOAT_EQ(s.position.y, 300.0f * std::sin(0.05f));
    EXPECT_FLOAT_EQ(s.velocity.x, -std::sin(0.05f) * 300.0f);
    EXPECT_FLOAT_EQ(s.velocity.y, std::cos(0.05f) * 300.0f);
    EXPECT_EQ(s.velocity.z, 0.0f);
    EXPECT_NEAR(s.heading, 92.86f, 0.01f);

    // Entering happens once per link.
    enterWorldStep(h.run, h.bot, 1001);
    EXPECT_EQ(h.sink.packets.size(), 2u);
}

TEST_F(Walking, SendsOneStateEveryFiftyMillisecondsAndNeverWrapsTheAngle) {
    h.bot.link.phase = LinkPhase::InWorld;
    h.bot.walk.radius = 0.0f;
    uint64_t now = 5000;
    walkStep(h.run, h.bot, now);
    walkStep(h.run, h.bot, now + 49);
    EXPECT_EQ(h.sink.packets.size(), 1u);
    for (int i = 0; i < 200; ++i) walkStep(h.run, h.bot, now += 50);
    ASSERT_EQ(h.sink.packets.size(), 201u);
    const State last = readPlayerState(h.sink.packets.back().bytes);
    // Radius 0: the bot stays at its centre but still moves at 300 with a turning heading.
    EXPECT_EQ(last.position.x, 0.0f);
    EXPECT_NEAR(std::hypot(last.velocity.x, last.velocity.y), 300.0f, 0.01f);
    EXPECT_NEAR(last.heading, 201 * 0.05f * 57.2958f + 90.0f, 0.05f);
}

TEST_F(Walking, CoopBotEntersOnlyAfterItsLobbyStarted) {
    h.bot.coopServer = true;
    enterWorldStep(h.run, h.bot, 1000);
    EXPECT_TRUE(h.sink.packets.empty());
    h.bot.lobby.started = true;
    enterWorldStep(h.run, h.bot, 1000);
    EXPECT_EQ(h.sink.packets.size(), 1u);
}

TEST_F(Walking, SetPositionMovesTheCircleSoTheNextStateIsAtThePoint) {
    h.bot.link.phase = LinkPhase::InWorld;
    h.receive(command(5, 14, {1000, 2000, 50}));
    EXPECT_EQ(h.log(), "[Bot1] SetPosition -> (1000, 2000, 50)\n");
    EXPECT_FLOAT_EQ(h.bot.walk.centerX, 700.0f);
    EXPECT_FLOAT_EQ(h.bot.walk.centerY, 2000.0f);
    EXPECT_FLOAT_EQ(h.bot.walk.centerZ, 50.0f);
    walkStep(h.run, h.bot, 9000);
    const State s = readPlayerState(h.sink.packets.back().bytes);
    EXPECT_NEAR(s.position.x, 1000.0f, 1.0f);
    EXPECT_NEAR(s.position.y, 2000.0f, 16.0f);
    EXPECT_EQ(s.position.z, 50.0f);
}

TEST_F(Walking, OtherCommandsAreOnlyLogged) {
    struct Case {
        std::vector<uint8_t> packet;
        std::string line;
    };
    const Case cases[] = {
        {command(5, 15, {1.5f}), "[Bot1] SetAngle 2 (the bot keeps walking its circle)\n"},
        {command(6, 14, {1, 2, 3}), "[Bot1] command SetPosition for character 6 (12 bytes of arguments)\n"},
        {command(6, 15, {1}), "[Bot1] command SetAngle for character 6 (4 bytes of arguments)\n"},
        {command(5, 1, {100}), "[Bot1] command SetHealth for character 5 (4 bytes of arguments)\n"},
        {command(5, 34), "[Bot1] command ShowNotification for character 5 (0 bytes of arguments)\n"},
        {command(5, 40), "[Bot1] command ? for character 5 (0 bytes of arguments)\n"},
        {command(5, 0), "[Bot1] command ? for character 5 (0 bytes of arguments)\n"},
        {{msg::CharacterCommand, 5}, "[Bot1] command ? for character 0 (1 bytes of arguments)\n"},
    };
    for (const Case& c : cases) {
        h.logSink.text.clear();
        h.receive(c.packet);
        EXPECT_EQ(h.log(), c.line);
    }
    EXPECT_EQ(h.bot.walk.centerX, 0.0f);
    EXPECT_EQ(h.bot.walk.angle, 0.0f);
    EXPECT_TRUE(h.sink.packets.empty());
}

TEST_F(Walking, SetPositionWithoutItsVectorMovesToTheOrigin) {
    h.bot.walk.radius = 300.0f;
    h.receive({msg::CharacterCommand, 5, 0, 14});
    EXPECT_EQ(h.log(), "[Bot1] SetPosition -> (0, 0, 0)\n");
    EXPECT_FLOAT_EQ(h.bot.walk.centerX, -300.0f);
}

TEST_F(Walking, SetPositionToAPointThatIsNotFiniteIsLoggedAndIgnored) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    h.bot.link.phase = LinkPhase::InWorld;
    h.receive(command(5, 14, {nan, 2, 3}));
    h.receive(command(5, 14, {1, -inf, 3}));
    h.receive(command(5, 14, {1, 2, inf}));
    EXPECT_EQ(h.log(), "[Bot1] SetPosition -> (nan, 2, 3)\n[Bot1] SetPosition -> (1, -inf, 3)\n"
                       "[Bot1] SetPosition -> (1, 2, inf)\n");
    walkStep(h.run, h.bot, 9000);
    const State s = readPlayerState(h.sink.packets.back().bytes);
    EXPECT_FLOAT_EQ(s.position.x, 300.0f * std::cos(0.05f));
    EXPECT_EQ(s.position.z, 0.0f);
}

TEST(WalkingLive, FleetEntersAtItsCirclesWalksAtTwentyHertzAndFollowsSetPosition) {
    LiveServer live;
    BotProcess bot({"--port", live.port(), "--count", "3", "--seconds", "6"});
    ASSERT_TRUE(live.waitForCount(msg::EnterWorld, 3, 5000));
    for (int i = 0; i < 3; ++i) {
        const uint32_t id = live.clientId("Bot" + std::to_string(i + 1));
        const auto entries = live.received(msg::EnterWorld, id);
        ASSERT_EQ(entries.size(), 1u);
        const Vec3 p = readEnterWorld(entries[0].bytes);
        const float a = static_cast<float>(i) * 0.7f;
        EXPECT_FLOAT_EQ(p.x, static_cast<float>(i) * 50.0f + std::cos(a) * 300.0f) << i;
        EXPECT_FLOAT_EQ(p.y, std::sin(a) * 300.0f) << i;
    }

    const uint32_t id = live.clientId("Bot1");
    ASSERT_TRUE(live.waitForCount(msg::PlayerState, 1, 5000, id));
    const size_t startCount = live.received(msg::PlayerState, id).size();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto states = live.received(msg::PlayerState, id);
    const size_t perTwoSeconds = states.size() - startCount;
    EXPECT_GE(perTwoSeconds, 30u);
    EXPECT_LE(perTwoSeconds, 42u);
    EXPECT_FALSE(states.back().reliable);
    EXPECT_EQ(states.back().channel, 1);

    const uint16_t playerId = live.server.clientNamed("Bot1")->playerId;
    const size_t before = live.received(msg::PlayerState, id).size();
    Writer w = encode(CharacterCommand{.character = playerId, .command = CharacterCommand::kSetPosition});
    w.writeVec3(1000, 2000, 50);
    live.server.send(id, bytesOf(w));
    ASSERT_TRUE(bot.waitForOutput("[Bot1] SetPosition -> (1000, 2000, 50)\n", 3000));
    // The bot walked its old circle (300 around the origin) until the command;
    // the first update from the new one is one step (15 units) from the point.
    // On a busy machine ENet's throttle may hold back an unreliable update or
    // two, so the first that arrives may be up to three steps along.
    ASSERT_TRUE(live.waitForCount(msg::PlayerState, before + 10, 3000, id));
    const auto after = live.received(msg::PlayerState, id);
    auto moved = std::find_if(after.begin() + static_cast<long>(before), after.end(),
                              [](const auto& e) { return readPlayerState(e.bytes).position.z == 50.0f; });
    ASSERT_NE(moved, after.end());
    const State next = readPlayerState(moved->bytes);
    EXPECT_LE(std::hypot(next.position.x - 1000.0f, next.position.y - 2000.0f), 3 * 15.0f + 5.0f);
    EXPECT_EQ(bot.wait(15000), 0);
}

}  // namespace
}  // namespace kel::test
