// Which tick of a pass each group of bots has its turn in.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "fleet/turn.h"

namespace kel::test {
namespace {

constexpr uint32_t kBots = 4095;

// The ticks of every pass of a run, bot by bot, as the loop keeps them.
std::vector<std::vector<uint8_t>> ticksOfARun(uint64_t passes) {
    std::vector<std::vector<uint8_t>> run(passes, std::vector<uint8_t>(kBots));
    for (uint32_t i = 0; i < kBots; ++i) run[0][i] = firstTurnShare(i);
    for (uint64_t p = 1; p < passes; ++p) {
        for (uint32_t i = 0; i < kBots; ++i) run[p][i] = nextTurnShare(run[p - 1][i], i, p);
    }
    return run;
}

// Each tick of a pass takes about a fifth of the bots, in the first pass and
// long after it, so that a pass's datagrams leave over the whole pass.
TEST(TurnShare, EveryTickOfEveryPassTakesAFifthOfTheBots) {
    const auto run = ticksOfARun(2000);
    for (const uint64_t pass : {0, 1, 2, 100, 1999}) {
        std::array<uint32_t, kTurnShares> bots{};
        for (const uint8_t share : run[pass]) ++bots.at(share);
        for (uint32_t share = 0; share < kTurnShares; ++share) {
            EXPECT_GT(bots[share], kBots / kTurnShares * 85 / 100) << "pass " << pass << " tick " << share;
            EXPECT_LT(bots[share], kBots / kTurnShares * 115 / 100) << "pass " << pass << " tick " << share;
        }
    }
}

// A bot's turns are 4, 5 or 6 ms apart, each of them some time; and the bots
// that share a tick in one pass are spread over all ticks 50 passes later:
// bots that entered the world together do not stay in step.
TEST(TurnShare, TurnsStayFourToSixMsApartAndBotsOfOneTickDriftApart) {
    const auto run = ticksOfARun(1000);
    for (const uint32_t bot : {0u, 1u, 7u, 4094u}) {
        std::set<int> gaps;
        for (uint64_t p = 1; p < run.size(); ++p) gaps.insert(int{kPassPeriodMs} + run[p][bot] - run[p - 1][bot]);
        EXPECT_EQ(gaps, (std::set<int>{4, 5, 6})) << "bot " << bot;
    }
    std::array<uint32_t, kTurnShares> later{};
    uint32_t together = 0;
    for (uint32_t i = 0; i < kBots; ++i) {
        if (run[10][i] != 2) continue;
        ++together;
        ++later.at(run[60][i]);
    }
    for (uint32_t share = 0; share < kTurnShares; ++share) {
        EXPECT_GT(later[share], together / kTurnShares / 2) << share;
        EXPECT_LT(later[share], together / kTurnShares * 2) << share;
    }
}

}  // namespace
}  // namespace kel::test
