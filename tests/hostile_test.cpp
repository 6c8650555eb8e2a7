// A server that sends garbage: the bots keep walking and logging, the terminal
// sees only printable lines, memory stays bounded and the run ends on time.
#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>

#include "protocol/catalogue.h"
#include "tests/fixtures.h"
#include "tests/support.h"
#include "testserver/hostile.h"

namespace kel::test {
namespace {

TEST(HostileServer, FloodOfGarbageNeitherStopsNorFoolsTheBots) {
    constexpr int kBots = 4;
    constexpr int kSeconds = 6;
    constexpr uint32_t kPerSecond = 2500;  // to each bot
    measureProgramsMemory();
    auto feature = std::make_unique<testserver::HostileFeature>(kPerSecond, 20261216);
    const testserver::HostileFeature* hostile = feature.get();
    std::vector<std::unique_ptr<testserver::Feature>> features;
    features.push_back(std::move(feature));
    testserver::Options options;
    options.record = false;  // hundreds of thousands of events
    LiveServer live(options, std::move(features));
    TempFile figuresFile("");

    const RunResult r = runBot({"--port", live.port(), "--count", std::to_string(kBots), "--seconds",
                                std::to_string(kSeconds), "--take", "--files", "--summary-json", figuresFile.path()},
                               60000);
    uint64_t sent = 0;
    live.server.inspect([&] { sent = hostile->sent(); });
    std::printf("hostile: %llu messages sent to %d bots in %d s; kel_bot peak memory %llu kB\n",
                static_cast<unsigned long long>(sent), kBots, kSeconds,
                static_cast<unsigned long long>(r.peakRssKb));

    EXPECT_EQ(r.exitCode, 0) << r.err;
    const Figures figures = readFigures(figuresFile.path()).figures;
    // Thousands, as fast as the server can queue them and the bots take them.
    EXPECT_GE(std::accumulate(figures.receivedMessages.begin(), figures.receivedMessages.end(), uint64_t{0}), 5000u);
    // The deadline counts from when the bots were created; the run ends within
    // a few seconds of it, flood or not (without the bound, twice as long).
    EXPECT_LT(r.elapsedMs, kSeconds * 1000u + 3000u);
    // Every byte a terminal would act on came out escaped: each message is one
    // printable line, and every line is one of the bots' own.
    for (size_t i = 0; i < r.out.size(); ++i) {
        const auto c = static_cast<unsigned char>(r.out[i]);
        ASSERT_FALSE((c < 0x20 && c != '\n') || c == 0x7F) << "control byte " << int(c) << " at " << i;
    }
    const auto lines = splitLines(r.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "kel_bot finished");
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        ASSERT_TRUE(line.size() > 7 && line.compare(0, 4, "[Bot") == 0 && line[4] >= '1' && line[4] <= '4' &&
                    line.compare(5, 2, "] ") == 0)
            << line.substr(0, 200);
        ASSERT_NE(line, "[Bot2] disconnected");
    }
    // Through all of it every bot kept walking: none went a second without a
    // PlayerState (a bot starved by another's flood goes for seconds). How many
    // reach the server is ENet's affair: on a congested link it throttles
    // unreliable sends.
    const Histogram& intervals = figures.stateIntervalMs;
    EXPECT_GE(intervals.count(), static_cast<uint64_t>(kBots));
    EXPECT_LT(intervals.max(), 1000u);
    const auto clients = live.server.clients();
    EXPECT_EQ(clients.size(), static_cast<size_t>(kBots));
    for (const auto& client : clients) EXPECT_GT(client.playerStates, 0u) << client.name;
    EXPECT_LT(r.peakRssKb, 256u * 1024u);
}

}  // namespace
}  // namespace kel::test
