// One direction of a shaped link, datagram by datagram: the share and runs
// of losses, copies, reordering, delay and jitter, the rate cap, and the
// seed that repeats every decision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/link_conditioner.h"

namespace kel::test {
namespace {

PathConditions pathOf(const std::string& settings) {
    NetSettingsError error;
    const std::optional<NetConditions> net = parseNetConditions(settings, error);
    EXPECT_TRUE(net) << settings << ": " << error.needs;
    return net ? net->up : PathConditions{};
}

struct Arrival {
    uint32_t number;
    uint64_t atUs;
};

// Sends `count` numbered datagrams of `size` bytes into a path, one every
// `gapUs`, and takes out what falls due, in 1 ms steps, until it is empty.
struct PathRun {
    PathRun(const std::string& settings, uint64_t seed) : path(pathOf(settings), seed, tally) {}

    std::vector<Arrival> run(uint32_t count, uint64_t gapUs = 1000, size_t size = 100) {
        std::vector<Arrival> out;
        std::vector<uint8_t> bytes(size, 0);
        uint64_t now = 1'000'000;
        uint32_t sent = 0;
        uint64_t nextSend = now;
        while (sent < count || !path.empty()) {
            while (sent < count && nextSend <= now) {
                std::memcpy(bytes.data(), &sent, sizeof sent);
                path.admit(bytes, 0x0100007F, 28970, nextSend);
                ++sent;
                nextSend += gapUs;
            }
            while (const HeldDatagram* d = path.due(now)) {
                uint32_t number = 0;
                std::memcpy(&number, d->bytes.data(), sizeof number);
                out.push_back({number, now});
                path.pop(now);
            }
            now += 1000;
        }
        return out;
    }

    PathTally tally;
    ImpairedPath path;
};

std::vector<bool> lostOf(const std::vector<Arrival>& arrivals, uint32_t count) {
    std::vector<bool> lost(count, true);
    for (const Arrival& a : arrivals) lost[a.number] = false;
    return lost;
}

TEST(LinkConditioner, LossTakesItsShareAndTheSameSeedTheSameDatagrams) {
    for (uint64_t seed : {1u, 2u, 3u, 77u}) {
        PathRun run("loss=10%", seed);
        const auto arrivals = run.run(5000);
        const double share = 100.0 * static_cast<double>(run.tally.dropped) / 5000.0;
        EXPECT_NEAR(share, 10.0, 1.5) << seed;
        EXPECT_EQ(run.tally.datagrams, 5000u);
        EXPECT_EQ(arrivals.size() + run.tally.dropped, 5000u);
    }
    // The same seed loses the same datagrams, whatever else the path does;
    // another seed loses others.
    const auto a = lostOf(PathRun("loss=10%", 5).run(2000), 2000);
    const auto b = lostOf(PathRun("loss=10%,delay=30ms,jitter=10ms,dup=5%", 5).run(2000), 2000);
    const auto c = lostOf(PathRun("loss=10%", 6).run(2000), 2000);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(LinkConditioner, BurstsHaveTheirMeanRunAndTheLossItsShare) {
    for (const double burst : {2.0, 4.0, 10.0}) {
        PathRun run("loss=2%,burst=" + std::to_string(burst), 9);
        const auto lost = lostOf(run.run(300'000, 100), 300'000);
        size_t runs = 0, losses = 0;
        for (size_t i = 0; i < lost.size(); ++i) {
            losses += lost[i];
            runs += lost[i] && (i == 0 || !lost[i - 1]);
        }
        EXPECT_NEAR(100.0 * static_cast<double>(losses) / 300'000, 2.0, 0.25) << burst;
        EXPECT_NEAR(static_cast<double>(losses) / static_cast<double>(runs), burst, burst * 0.1) << burst;
    }
}

TEST(LinkConditioner, CopiesFollowTheirOriginal) {
    PathRun run("dup=10%", 4);
    const auto arrivals = run.run(5000);
    EXPECT_NEAR(static_cast<double>(run.tally.duplicated), 500, 75);
    EXPECT_EQ(arrivals.size(), 5000 + run.tally.duplicated);
    size_t twice = 0;
    for (size_t i = 1; i < arrivals.size(); ++i) {
        EXPECT_GE(arrivals[i].number, arrivals[i - 1].number);
        twice += arrivals[i].number == arrivals[i - 1].number;
    }
    EXPECT_EQ(twice, run.tally.duplicated);
}

TEST(LinkConditioner, JitterKeepsTheOrderAndReorderingOvertakesWhatWaits) {
    // 20 ms of jitter on datagrams 1 ms apart: without reordering, none overtakes another.
    PathRun steady("delay=50ms,jitter=20ms", 3);
    const auto inOrder = steady.run(3000);
    ASSERT_EQ(inOrder.size(), 3000u);
    EXPECT_TRUE(std::is_sorted(inOrder.begin(), inOrder.end(),
                               [](const Arrival& x, const Arrival& y) { return x.number < y.number; }));
    EXPECT_EQ(steady.tally.reordered, 0u);

    PathRun shuffled("delay=50ms,reorder=5%", 3);
    const auto arrivals = shuffled.run(5000);
    ASSERT_EQ(arrivals.size(), 5000u);
    // A datagram is ahead when an earlier one has not arrived yet.
    size_t ahead = 0;
    uint32_t firstMissing = 0;
    std::vector<bool> seen(5001);
    for (const Arrival& a : arrivals) {
        if (a.number > firstMissing) ++ahead;
        seen[a.number] = true;
        while (seen[firstMissing]) ++firstMissing;
    }
    EXPECT_EQ(ahead, shuffled.tally.reordered);
    EXPECT_NEAR(static_cast<double>(ahead), 250, 50);
}

TEST(LinkConditioner, DelayAndItsJitterSpreadAsAsked) {
    struct Case {
        std::string settings;
        double mean, low, high;  // ms
    };
    const std::vector<Case> cases = {
        {"delay=100ms", 100, 100, 101},
        {"delay=80ms,jitter=20ms", 80, 60, 101},
        {"delay=80ms,jitter=20ms,dist=normal", 80, 0, 200},
        {"delay=80ms,jitter=20ms,dist=pareto", 80, 68, 281},
    };
    for (const Case& c : cases) {
        // Datagrams far apart, so that the order never holds one back.
        PathRun run(c.settings, 11);
        const auto arrivals = run.run(2000, 300'000);
        ASSERT_EQ(arrivals.size(), 2000u);
        double sum = 0, lowest = 1e9, highest = 0;
        for (const Arrival& a : arrivals) {
            const double ms = static_cast<double>(a.atUs - 1'000'000 - a.number * 300'000ull) / 1000.0;
            sum += ms;
            lowest = std::min(lowest, ms);
            highest = std::max(highest, ms);
        }
        EXPECT_NEAR(sum / 2000, c.mean, 2.0) << c.settings;
        EXPECT_GE(lowest, c.low) << c.settings;
        EXPECT_LE(highest, c.high) << c.settings;
        EXPECT_NEAR(static_cast<double>(run.tally.waitUsSum) / 2000 / 1000, c.mean, 2.0) << c.settings;
    }
}

// A link that closes with datagrams still on its way: each counts as held,
// for as long as it had waited, as the merge of two tallies keeps.
TEST(LinkConditioner, WhatStillWaitsWhenTheLinkClosesCountsAsLongAsItWaited) {
    PathTally tally;
    ImpairedPath path(pathOf("delay=60s"), 1, tally);
    const std::vector<uint8_t> bytes(100, 0);
    for (const uint64_t at : {1'000'000u, 1'250'000u, 2'000'000u}) path.admit(bytes, 0x0100007F, 28970, at);
    path.clear(3'000'000);
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(tally.passed, 0u);
    EXPECT_EQ(tally.held, 3u);
    EXPECT_EQ(tally.waitUsSum, 2'000'000u + 1'750'000u + 1'000'000u);
    EXPECT_EQ(tally.waitUsMax, 2'000'000u);
    PathTally both = tally;
    both.merge(tally);
    EXPECT_EQ(both.held, 6u);
}

TEST(LinkConditioner, TheRateCapSpacesDatagramsAndItsQueueOverflows) {
    // 1,000 bytes and the 28 of the IPv4 and UDP headers at 256 kbit: 32.125 ms each.
    PathRun run("rate=256kbit,limit=50", 1);
    const auto arrivals = run.run(100, 0, 1000);
    ASSERT_EQ(arrivals.size(), 50u);
    EXPECT_EQ(run.tally.dropped, 50u);
    for (size_t i = 0; i < arrivals.size(); ++i) {
        const double ms = static_cast<double>(arrivals[i].atUs - 1'000'000) / 1000.0;
        EXPECT_NEAR(ms, 32.125 * static_cast<double>(i + 1), 1.0) << i;
    }
    EXPECT_EQ(run.tally.bytes, 50'000u);
}

}  // namespace
}  // namespace kel::test
