// A stand-in server that talks back: world messages of an ignored type, at a
// rate, to every bot in the world; and the bots that take them in silently.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "protocol/catalogue.h"
#include "tests/fixtures.h"
#include "tests/support.h"
#include "testserver/world_chatter.h"

namespace kel::test {
namespace {

// Each message has exactly its size and the ignored type, and ENet's range
// coder shrinks it, so that it travels coded and every bot decodes it.
TEST(WorldChatter, MessagesHaveTheirSizeAndAreCodedSmaller) {
    void* coder = enet_range_coder_create();
    for (const uint32_t bytes : {1u, 2u, 18u, 19u, 20u, 300u, 1200u}) {
        const Writer w = testserver::worldMessage(bytes, 7);
        ASSERT_EQ(w.bytes().size(), bytes);
        EXPECT_EQ(w.bytes()[0], testserver::kWorldMessageType);
        if (bytes < 100) continue;
        std::vector<uint8_t> coded(4096);
        ENetBuffer in{const_cast<uint8_t*>(w.bytes().data()), w.bytes().size()};
        const size_t n = enet_range_coder_compress(coder, &in, 1, w.bytes().size(), coded.data(), coded.size());
        EXPECT_GT(n, 0u) << bytes;
        EXPECT_LT(n, bytes * 9 / 10) << bytes;
    }
    enet_range_coder_destroy(coder);
    EXPECT_NE(bytesOf(testserver::worldMessage(300, 1)), bytesOf(testserver::worldMessage(300, 2)));
    // 70 is a type the bots ignore: the dispatcher has no handler for it.
#define KEL_NOT_70(type, name) static_assert((type) != testserver::kWorldMessageType);
    KEL_SERVER_MESSAGES(KEL_NOT_70)
#undef KEL_NOT_70
}

// One message a tick to each bot that entered the world and is still there,
// unreliable on channel 1; a server that fell behind sends one and keeps its
// rhythm from there instead of catching up in a burst.
TEST(WorldChatter, EveryBotInTheWorldGetsOneATickUnreliableOnChannelOne) {
    testserver::WorldChatterFeature chatter(20, 300);
    FakeServerContext ctx;
    const auto enter = [&](uint32_t client, uint8_t type) {
        testserver::ClientInfo info;
        info.client = client;
        MessageReader none(nullptr, 0);
        chatter.onMessage(ctx, info, type, none, 0);
        return info;
    };
    enter(1, msg::EnterWorld);
    enter(1, msg::EnterWorld);  // once is enough
    enter(2, msg::Hello);       // welcomed, not in the world
    testserver::ClientInfo leaving = enter(3, msg::EnterWorld);

    const struct {
        uint64_t ms;
        std::vector<uint32_t> to;
    } ticks[] = {{1000, {1, 3}}, {1001, {}}, {1049, {}}, {1050, {1}}, {1099, {}}, {1100, {1}},
                 {5000, {1}},    {5001, {}}, {5049, {}}, {5050, {1}}};
    std::vector<uint32_t> expected;
    for (const auto& t : ticks) {
        ctx.now = t.ms;
        const size_t before = ctx.sent.size();
        chatter.tick(ctx);
        std::vector<uint32_t> to;
        for (size_t i = before; i < ctx.sent.size(); ++i) to.push_back(ctx.sent[i].client);
        EXPECT_EQ(to, t.to) << "at " << t.ms;
        if (t.ms == 1000) chatter.onDisconnect(ctx, leaving);
    }
    ASSERT_EQ(ctx.sent.size(), 6u);
    EXPECT_EQ(chatter.sent(), 6u);
    for (size_t i = 0; i < ctx.sent.size(); ++i) {
        EXPECT_EQ(ctx.sent[i].bytes.size(), 300u);
        EXPECT_EQ(ctx.sent[i].bytes[0], testserver::kWorldMessageType);
        EXPECT_EQ(ctx.ways[i], std::make_pair(uint8_t{1}, false)) << i;
    }
    // Both bots of the first tick get the same state; the next tick's differs.
    EXPECT_EQ(ctx.sent[0].bytes, ctx.sent[1].bytes);
    EXPECT_NE(ctx.sent[1].bytes, ctx.sent[2].bytes);
}

// The kel_testserver program as a user runs it with --world-rate: its
// messages reach the bots, which print nothing for them, and the figures
// count them as received, each of its 300 bytes.
TEST(WorldChatterLive, TheStandInsWorldMessagesArriveCountedAndUnlogged) {
    const std::string port = std::to_string(freeUdpPort());
    BotProcess server({"--port", port, "--world-rate", "20", "--world-bytes", "300"}, {0, 0}, KEL_TESTSERVER_BINARY);
    ASSERT_TRUE(server.waitForOutput("kel_testserver listening on 127.0.0.1:" + port + "\n", 20000)) << server.errors();
    TempFile json("");
    const RunResult r = runBot({"--port", port, "--count", "2", "--seconds", "2", "--summary-json", json.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = splitLines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0], "kel_bot " KEL_VERSION ": 2 bot(s) -> 127.0.0.1:" + port + ", 2 s (--help = options)");
    const std::set<std::string> welcomes(lines.begin() + 1, lines.begin() + 3);
    EXPECT_EQ(welcomes, (std::set<std::string>{
                            "[Bot1] welcome: id 1, 4095 slots, server 'kel_testserver' stand-in server (reconnect 30 s)",
                            "[Bot2] welcome: id 2, 4095 slots, server 'kel_testserver' stand-in server (reconnect 30 s)"}))
        << r.out;
    EXPECT_EQ(lines[3], "kel_bot finished");
    const Figures f = readFigures(json.path()).figures;
    EXPECT_GT(f.receivedMessages[testserver::kWorldMessageType], 0u);
    EXPECT_EQ(f.receivedBytes[testserver::kWorldMessageType], 300 * f.receivedMessages[testserver::kWorldMessageType]);
    server.interrupt();
    EXPECT_EQ(server.wait(20000), 0);
}

}  // namespace
}  // namespace kel::test
