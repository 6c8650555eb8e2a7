// A fleet split over processes (--shard K/N) is the fleet one process runs.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "protocol/catalogue.h"
#include "protocol/messages/handshake_messages.h"
#include "protocol/messages/walking_messages.h"
#include "stats/summary_json.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

TEST(Shards, TwoShardsMakeTheBotsOfOneFleetAndTheirFiguresAddUp) {
    LiveServer live;
    TempFile first(""), second(""), merged("");
    const auto shard = [&](const char* k, const std::string& json) {
        return BotProcess({"--port", live.port(), "--count", "20", "--shard", k, "--seconds", "3", "--summary-json", json});
    };
    BotProcess one = shard("1/2", first.path());
    BotProcess two = shard("2/2", second.path());
    ASSERT_EQ(one.wait(20000), 0) << one.errors();
    ASSERT_EQ(two.wait(20000), 0) << two.errors();
    EXPECT_EQ(splitLines(one.output()).front(),
              "kel_bot 0.1.87-alpha: 10 bot(s) -> 127.0.0.1:" + live.port() + ", 3 s (--help = options)");

    // Every bot of the fleet exactly once, entering at its place on the circles
    // one 20-bot run gives (bot i: centre 50 i along x, start angle 0.7 i).
    std::map<std::string, int> hellos;
    // A name that both shards used would leave fewer than 20 keys. In the loop below, a missing
    // name reads as 0 and a repeated Hello as 2.
    for (const auto& e : live.received(msg::Hello)) ++hellos[decode<Hello>(e.bytes).playerName];
    ASSERT_EQ(hellos.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        const std::string name = "Bot" + std::to_string(i + 1);
        EXPECT_EQ(hellos[name], 1) << name;
        const auto entries = live.received(msg::EnterWorld, live.clientId(name));
        ASSERT_EQ(entries.size(), 1u) << name;
        const Vec3 p = decode<EnterWorld>(entries[0].bytes).position;
        // For Bot3, i is 2: the centre is at x = 100 and the angle 1.4, so it enters near (151.0,
        // 295.6).
        const float a = static_cast<float>(i) * 0.7f;
        EXPECT_FLOAT_EQ(p.x, static_cast<float>(i) * 50.0f + std::cos(a) * 300.0f) << name;
        EXPECT_FLOAT_EQ(p.y, std::sin(a) * 300.0f) << name;
    }

    const RunResult m = runBot({"--merge", merged.path(), first.path(), second.path()});
    ASSERT_EQ(m.exitCode, 0) << m.err;
    const RunSummary a = readFigures(first.path()), b = readFigures(second.path()), all = readFigures(merged.path());
    EXPECT_EQ(a.fleet.bots, 10u);
    EXPECT_EQ(all.fleet.bots, 20u);
    EXPECT_EQ(all.figures.welcomeMs.count(), 20u);
    EXPECT_EQ(all.figures.sentMessages[msg::Hello], 20u);
    for (size_t t = 0; t < 256; ++t) {
        EXPECT_EQ(all.figures.sentMessages[t], a.figures.sentMessages[t] + b.figures.sentMessages[t]) << t;
    }
}

TEST(Shards, AShardThatIsNoSliceIsACommandLineError) {
    // In turn: below the first shard, past the last, no shards at all, no slash, no numbers, a
    // negative count.
    for (const char* bad : {"0/2", "3/2", "1/0", "2", "a/b", "1/-1"}) {
        const RunResult r = runBot({"--shard", bad, "--port", "1"});
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_EQ(r.err.rfind("kel_bot: --shard needs ", 0), 0u) << bad << ": " << r.err;
    }
}

}  // namespace
}  // namespace kel::test
