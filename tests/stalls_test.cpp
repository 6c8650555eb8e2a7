// Stalls: which silences of waiting bots count, and how they make episodes.
#include <gtest/gtest.h>

#include "core/stalls.h"

namespace kel {
namespace {

// A bot waits for the server from fromMs until it hears it at heardMs
// (0: never; its link ends at the script's endMs): for acknowledgements, or
// for the answers to its requests.
struct Wait {
    // The bot waits from fromMs up to, but not at, heardMs. Passes fall on multiples of 5, and
    // hearing is tested by equality, so a heardMs of 1402 would never be heard.
    uint64_t fromMs, heardMs;
};
struct BotScript {
    std::vector<Wait> waits;
    // The round trip widens the silence allowed: with 10 ms the limit for an acknowledgement is
    // 250 + 10 = 260 ms, with 400 ms it is 650.
    uint32_t rttMs = 10;
    // 0 keeps the link up throughout. Any other value has to fall on a pass, a multiple of 5 up to
    // 10000, or linkEnds is never called.
    uint64_t endMs = 0;
    std::vector<Wait> answers = {};
};

// Passes of 5 ms over 10 s, as the loop makes them: the watch at the start
// of each bot's turn, then what ENet's peer says after the turn's send.
std::vector<StallEpisode> play(const std::vector<BotScript>& bots, Figures& figures) {
    // The limits in ms: 250 of silence for an acknowledgement, and 1000 more when only an answer
    // is owed.
    Stalls stalls(250, 1000);
    std::vector<Link> links(bots.size());
    for (uint64_t now = 5; now <= 10000; now += 5) {
        for (size_t i = 0; i < bots.size(); ++i) {
            const BotScript& bot = bots[i];
            Link& link = links[i];
            if (bot.endMs != 0 && now >= bot.endMs) {
                // The link ends once, on the pass at endMs; on later passes the bot is skipped.
                if (now == bot.endMs) stalls.linkEnds(figures, link, now);
                continue;
            }
            bool heard = false;
            // Besides telling whether something is owed now, this sets heard, so it walks the
            // whole list and does not stop at the first open wait.
            const auto owed = [&](const std::vector<Wait>& waits) {
                bool waiting = false;
                for (const Wait& w : waits) {
                    heard = heard || w.heardMs == now;
                    waiting = waiting || (w.fromMs <= now && (w.heardMs == 0 || now < w.heardMs));
                }
                return waiting;
            };
            // Both lists are walked before watch runs, since the server may be heard through
            // either.
            const bool acks = owed(bot.waits), answers = owed(bot.answers);
            // watch judges what noteWaiting stored on the pass before. A wait from 1000 is noted
            // at 1000 and first judged at 1005; one answered at 1265 is still unheard at 1260,
            // where its silence reaches the limit of 260 ms, while one answered at 1255 was last
            // judged at 250 ms.
            stalls.watch(figures, link, heard, now);
            Stalls::noteWaiting(link, acks, answers, bot.rttMs, now);
        }
    }
    // Every wait in the scripts is heard, or its link ends, before 10 s. A stall left open here
    // would be missing from the ended episodes returned below.
    EXPECT_EQ(stalls.stalledNow(), 0u);
    return stalls.takeEnded();
}

TEST(Stalls, OnlyAWaitingBotsSilenceCountsAndOverlappingStallsAreOneEpisode) {
    // The fields of a script are its waits, round trip, end of link and answers. In the last case
    // the server is heard at 700 and the ping of 1500 is overdue at 1760, so the stall runs from
    // 700 to 1800: 1100 ms.
    const struct {
        const char* what;
        std::vector<BotScript> bots;
        std::vector<StallEpisode> episodes;  // start, end, longest silence, bots
    } cases[] = {
        {"waits 400 ms: its silence counts from when it began to wait", {{{{1000, 1400}}}}, {{1000, 1400, 400, 1}}},
        {"silent for 10 s but owed nothing", {{{}}}, {}},
        {"answered within --stall-ms plus its round trip", {{{{1000, 1255}}}}, {}},
        {"one pass later: a stall", {{{{1000, 1265}}}}, {{1000, 1265, 265, 1}}},
        {"a slow link's round trip is not a stall", {{{{1000, 1600}}, 400}}, {}},
        {"two bots at once: one episode", {{{{1000, 1600}}}, {{{1100, 1500}}}}, {{1000, 1600, 600, 2}}},
        {"one after the other: two", {{{{1000, 1400}}}, {{{2000, 2400}}}}, {{1000, 1400, 400, 1}, {2000, 2400, 400, 1}}},
        {"a bot that stalls twice in one episode counts once",
         {{{{1000, 3000}}}, {{{1000, 1400}, {1500, 2000}}}},
         {{1000, 3000, 2000, 2}}},
        {"a link that ends ends its stall", {{{{1000, 0}}, 10, 1500}}, {{1000, 1500, 500, 1}}},
        {"an answer may take a second and --stall-ms", {{{}, 10, 0, {{1000, 2255}}}}, {}},
        {"an answer longer than that, in silence: a stall from the request",
         {{{}, 10, 0, {{1000, 2300}}}},
         {{1000, 2300, 1300, 1}}},
        {"a ping that goes unacknowledged while an answer is owed: silent since the request",
         {{{{1500, 1800}}, 10, 0, {{1000, 2000}}}},
         {{1000, 1800, 800, 1}}},
        {"an answer owed after the server was last heard: silent since then",
         {{{{500, 700}, {1500, 1800}}, 10, 0, {{600, 2000}}}},
         {{700, 1800, 1100, 1}}},
    };
    for (const auto& c : cases) {
        Figures f;
        const std::vector<StallEpisode> episodes = play(c.bots, f);
        ASSERT_EQ(episodes.size(), c.episodes.size()) << c.what;
        for (size_t i = 0; i < episodes.size(); ++i) {
            EXPECT_EQ(episodes[i].startMs, c.episodes[i].startMs) << c.what;
            EXPECT_EQ(episodes[i].endMs, c.episodes[i].endMs) << c.what;
            EXPECT_EQ(episodes[i].longestMs, c.episodes[i].longestMs) << c.what;
            EXPECT_EQ(episodes[i].bots, c.episodes[i].bots) << c.what;
        }
        // The figures count episodes, not bots: two bots stalled at once add one stall and one
        // sample to each histogram.
        EXPECT_EQ(f.stalls, c.episodes.size()) << c.what;
        EXPECT_EQ(f.stallMs.count(), c.episodes.size()) << c.what;
        EXPECT_EQ(f.stallBots.count(), c.episodes.size()) << c.what;
        if (!c.episodes.empty()) {
            // The last episode can stand for the longest because the one case with two episodes
            // has 400 ms in both.
            EXPECT_EQ(f.stallMs.max(), c.episodes.back().longestMs) << c.what;
        }
    }
}

// The bots stalled now: the status line and the report's timeline count them.
TEST(Stalls, CountsTheBotsStalledNow) {
    Stalls stalls(250, 1000);
    Figures f;
    NetworkFigures slow;
    Link a, b;
    // Both bots begin to wait at 100 with a round trip of 0, so the limit is 250 ms: 349 is one
    // short of it, 350 reaches it.
    for (Link* link : {&a, &b}) Stalls::noteWaiting(*link, true, false, 0, 100);
    stalls.watch(f, a, false, 349, &slow);
    EXPECT_EQ(stalls.stalledNow(), 0u);
    stalls.watch(f, a, false, 350, &slow);
    stalls.watch(f, b, false, 350);
    // A bot already stalled is watched again: neither the run nor its network may count it twice.
    stalls.watch(f, a, false, 360, &slow);
    EXPECT_EQ(slow.stalls, 1u) << "a's stall, once, on its network; b has none";
    EXPECT_EQ(stalls.stalledNow(), 2u);
    EXPECT_EQ(stalls.takeMostStalled(), 2u);
    EXPECT_TRUE(a.stalled);
    EXPECT_EQ(f.stalls, 1u) << "counted when it begins";
    EXPECT_EQ(f.stallMs.count(), 0u) << "measured when it ends";
    // Hearing the server frees a alone; b still holds the episode open, so nothing has ended yet.
    stalls.watch(f, a, true, 400);
    EXPECT_EQ(stalls.stalledNow(), 1u);
    EXPECT_TRUE(stalls.takeEnded().empty());
    // The last stalled bot goes, which closes the episode: from 100 to 420, the 320 ms checked
    // below.
    stalls.linkEnds(f, b, 420);
    EXPECT_EQ(stalls.stalledNow(), 0u);
    // Each look starts the next period from the bots stalled at that moment. Two were stalled at
    // the first look, so the second still gives 2 and the third 0.
    EXPECT_EQ(stalls.takeMostStalled(), 2u) << "none stalled now, but two were at once since the last look";
    EXPECT_EQ(stalls.takeMostStalled(), 0u);
    EXPECT_EQ(stalls.takeEnded().size(), 1u);
    EXPECT_EQ(f.stallMs.max(), 320u);
}

}  // namespace
}  // namespace kel
