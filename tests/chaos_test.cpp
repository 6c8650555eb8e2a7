// The chaos bots' faults, built from the layouts, piece by piece.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "chaos/chaos_layouts.h"
#include "chaos/chaos_log.h"
#include "chaos/faults.h"
#include "chaos/shrink.h"
#include "protocol/catalogue.h"
#include "protocol/digest.h"
#include "protocol/messages/ground_items_messages.h"
#include "protocol/messages/handshake_messages.h"
#include "protocol/messages/identity_messages.h"
#include "protocol/messages/lobby_messages.h"
#include "protocol/messages/player_actions_messages.h"
#include "protocol/messages/save_transfer_messages.h"
#include "protocol/messages/story_messages.h"
#include "protocol/messages/walking_messages.h"
#include "protocol/messages/web_files_messages.h"
#include "protocol/messages/world_call.h"
#include "tests/fixtures.h"

namespace kel::test {
namespace {

std::vector<BuiltFault> faults(uint64_t seed, Fault kind, int n) {
    uint64_t state = seed;
    ChaosRandom random(state);
    std::vector<BuiltFault> out;
    for (int i = 0; i < n; ++i) out.push_back(buildFault(kind, random, chaosLayouts()));
    return out;
}

// Whether the layout of the message's type reads it whole, as the server's
// reader of that layout would.
bool readsWhole(const std::vector<uint8_t>& bytes) {
    bool ok = false;
    switch (bytes[0]) {
#define KEL_READS_WHOLE(type, name, channel, flags) \
    case type:                                       \
        decode<name>(bytes, &ok);                    \
        return ok;
        KEL_BOT_MESSAGES(KEL_READS_WHOLE)
#undef KEL_READS_WHOLE
    }
    return false;
}

bool botType(uint8_t type) { return msg::sendTraits(type).known; }

bool holds(const std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> pattern) {
    return std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end()) != bytes.end();
}

struct KindCase {
    Fault kind;
    std::function<bool(const BuiltFault&)> each;  // holds for every fault of the kind
};

TEST(ChaosFaults, EachKindIsTheFaultItNames) {
    const auto own = [](const BuiltFault& f) {
        const msg::SendTraits t = msg::sendTraits(f.bytes[0]);
        return t.known && f.channel == t.channel && f.flags == t.flags;
    };
    const std::vector<KindCase> cases = {
        {Fault::UnknownType,
         [](const BuiltFault& f) { return msg::messageName(f.bytes[0]) == nullptr && f.bytes.size() <= 64; }},
        {Fault::ServerType,
         [](const BuiltFault& f) {
             return f.bytes[0] >= msg::kFirstServerType && f.bytes[0] <= msg::kLastServerType &&
                    msg::messageName(f.bytes[0]) != nullptr;
         }},
        {Fault::Truncated, [&](const BuiltFault& f) { return own(f); }},
        {Fault::CountPastBytes, [&](const BuiltFault& f) { return own(f) && !readsWhole(f.bytes); }},
        {Fault::CountPastMax, [&](const BuiltFault& f) { return own(f) && !readsWhole(f.bytes); }},
        {Fault::Boundary, [&](const BuiltFault& f) { return own(f); }},
        // Past a text's maximum the read fails; a text without one is kilobytes long.
        {Fault::OversizedText,
         [&](const BuiltFault& f) { return own(f) && (!readsWhole(f.bytes) || f.bytes.size() > 1024); }},
        {Fault::OutOfOrder, [&](const BuiltFault& f) { return own(f); }},
        {Fault::WrongChannel,
         [](const BuiltFault& f) {
             const msg::SendTraits t = msg::sendTraits(f.bytes[0]);
             return t.known && f.channel != t.channel && f.channel < kChannelCount && f.flags == t.flags;
         }},
        {Fault::Unreliable,
         [](const BuiltFault& f) { return msg::sendTraits(f.bytes[0]).flags == kReliable && f.flags == kUnreliable; }},
    };
    ASSERT_EQ(cases.size(), kFaultKinds);
    for (const KindCase& c : cases) {
        SCOPED_TRACE(kFaultNames[indexOf(c.kind)]);
        size_t readWhole = 0;
        for (const BuiltFault& f : faults(7, c.kind, 400)) {
            ASSERT_FALSE(f.bytes.empty());
            EXPECT_EQ(f.kind, c.kind);
            EXPECT_TRUE(c.each(f)) << toHex(f.bytes.data(), f.bytes.size());
            if (botType(f.bytes[0]) && readsWhole(f.bytes)) ++readWhole;
        }
        // A cut can fall where an optional group would begin, and be read whole.
        if (c.kind == Fault::Truncated) {
            EXPECT_LT(readWhole, 40u);
        }
    }
    // The boundaries are there: a NaN float, an all-ones number, a zero.
    std::vector<uint8_t> boundaries;
    for (const BuiltFault& f : faults(7, Fault::Boundary, 400)) boundaries.insert(boundaries.end(), f.bytes.begin(), f.bytes.end());
    EXPECT_TRUE(holds(boundaries, {0x00, 0x00, 0xc0, 0x7f}));  // NaN
    EXPECT_TRUE(holds(boundaries, {0x00, 0x00, 0x80, 0x7f}));  // +infinity
    EXPECT_TRUE(holds(boundaries, {0xff, 0xff, 0xff, 0xff}));
}

TEST(ChaosFaults, TheSameSeedGivesTheSameBytesAndEveryLayoutIsBent) {
    const auto sequence = [](uint64_t seed) {
        uint64_t state = chaosSeedFor(seed, "Bot1");
        ChaosRandom random(state);
        std::vector<std::vector<uint8_t>> out;
        for (int i = 0; i < 3000; ++i) {
            out.push_back(buildFault(static_cast<Fault>(random.below(kFaultKinds)), random, chaosLayouts()).bytes);
        }
        return out;
    };
    const auto first = sequence(42);
    EXPECT_EQ(first, sequence(42));
    EXPECT_NE(first, sequence(43));
    std::set<uint8_t> types;
    for (const auto& bytes : first) types.insert(bytes[0]);
    for (const ChaosLayout& layout : chaosLayouts().bot) EXPECT_TRUE(types.contains(layout.type)) << int{layout.type};
    EXPECT_EQ(chaosLayouts().bot.size(), 25u);
    EXPECT_EQ(chaosLayouts().server.size(), 39u);
}

TEST(ChaosFaults, ABotSendsItsRateOnceInTheWorldAndSkipsWhatItMissed) {
    BotHarness h;
    h.settings.chaos.chaosRate = 100;
    h.settings.chaos.chaosSeed = 1;
    chaosStep(h.run, h.bot, 1000, chaosLayouts());
    EXPECT_TRUE(h.sink.packets.empty());  // not in the world yet
    h.bot.link.phase = LinkPhase::InWorld;
    chaosStep(h.run, h.bot, 1000, chaosLayouts());
    chaosStep(h.run, h.bot, 1500, chaosLayouts());
    EXPECT_EQ(h.sink.packets.size(), 50u);
    uint64_t counted = 0;
    for (uint64_t n : h.run.figures.chaosSent) counted += n;
    EXPECT_EQ(counted, 50u);
    // A loop that stalled for a minute sends one pass's worth, not 6,000.
    chaosStep(h.run, h.bot, 61500, chaosLayouts());
    EXPECT_EQ(h.sink.packets.size(), 50u + kFaultsPerPassMax);
    chaosStep(h.run, h.bot, 61510, chaosLayouts());
    EXPECT_EQ(h.sink.packets.size(), 51u + kFaultsPerPassMax);
}

TEST(ChaosLog, ABotKeepsItsLastMessagesWithinTheirBounds) {
    ChaosState kept;
    for (uint64_t i = 0; i < ChaosState::kRecentMax + 76; ++i) kept.remember({i, 0, 1, -1, {0x0b, 0x00}});
    ASSERT_EQ(kept.recentCount, ChaosState::kRecentMax);
    EXPECT_EQ(kept.recentAt(0).ms, 76u);
    EXPECT_EQ(kept.recentAt(ChaosState::kRecentMax - 1).ms, ChaosState::kRecentMax + 75);
    // Large messages push out as many of the oldest as their bytes need.
    const std::vector<uint8_t> large(ChaosState::kRecentBytesMax / 4, 0x19);
    for (uint64_t i = 0; i < 6; ++i) kept.remember({5000 + i, 2, 1, 3, large});
    EXPECT_LE(kept.recentBytes, ChaosState::kRecentBytesMax);
    ASSERT_EQ(kept.recentCount, 4u);
    EXPECT_EQ(kept.recentAt(0).ms, 5002u);
    EXPECT_EQ(kept.recentAt(3).ms, 5005u);
}

TEST(ChaosLog, ALineReadsBackAsTheMessageItKeeps) {
    const SentMessage sent{1234, 2, 1, static_cast<int8_t>(indexOf(Fault::Truncated)), {0x19, 0x00, 0xff}};
    const std::string line = chaosLogLine("Bot\"7", "the server ended its link", 1234, sent);
    EXPECT_EQ(line, R"({"bot":"Bot\"7","why":"the server ended its link","ms":1234,"channel":2,"flags":1,)"
                    R"("fault":"truncated","hex":"1900ff"})");
    std::vector<ReplayMessage> read;
    std::string error;
    ASSERT_TRUE(parseChaosLog(line + "\n\n" + line + "\n", read, error)) << error;
    const ReplayMessage expected{1234, 2, 1, {0x19, 0x00, 0xff}};
    EXPECT_EQ(read, (std::vector<ReplayMessage>{expected, expected}));
}

// The lines a replay sends and a shrink cuts: blank ones left out, their
// numbers kept for the errors, a last line without its newline whole.
TEST(ChaosLog, ItsLinesAreTheOnesWithAMessage) {
    struct Case {
        std::string text;
        std::vector<std::pair<size_t, std::string>> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a\nb\n", {{1, "a"}, {2, "b"}}},
        {"\n \t\r\na\r\n\nb", {{3, "a\r"}, {5, "b"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<size_t, std::string>> got;
        for (const ChaosLogLine& l : chaosLogLines(c.text)) got.emplace_back(l.number, std::string(l.text));
        EXPECT_EQ(got, c.lines) << c.text;
    }
}

TEST(ChaosLog, ALogThatIsNoneSaysWhere) {
    const std::string good = R"({"ms":5,"channel":0,"flags":1,"hex":"0b"})";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "no messages in it"},
        {good + "\nnot json\n", "line 2: not JSON (at byte 2)"},
        {R"({"ms":5,"channel":3,"flags":1,"hex":"0b"})", "line 1: no channel from 0 to 2"},
        {R"({"ms":5,"channel":0,"flags":256,"hex":"0b"})", "line 1: no packet flags"},
        {R"({"ms":5,"channel":0,"flags":1,"hex":"0"})", "line 1: no message (\"hex\")"},
        {R"({"ms":5,"channel":0,"flags":1,"hex":""})", "line 1: no message (\"hex\")"},
        {R"({"ms":-5,"channel":0,"flags":1,"hex":"0b"})", "line 1: no time (\"ms\")"},
        // What a damaged or hand-made log holds.
        {R"({"ms":1.5,"channel":0,"flags":1,"hex":"0b"})", "line 1: no time (\"ms\")"},
        {R"({"ms":"5","channel":0,"flags":1,"hex":"0b"})", "line 1: no time (\"ms\")"},
        {R"({"ms":18446744073709551616,"channel":0,"flags":1,"hex":"0b"})", "line 1: no time (\"ms\")"},
        {R"({"channel":0,"flags":1,"hex":"0b"})", "line 1: no time (\"ms\")"},
        {R"({"ms":5,"channel":-1,"flags":1,"hex":"0b"})", "line 1: no channel from 0 to 2"},
        {R"({"ms":5,"flags":1,"hex":"0b"})", "line 1: no channel from 0 to 2"},
        {R"({"ms":5,"channel":0,"hex":"0b"})", "line 1: no packet flags"},
        {R"({"ms":5,"channel":0,"flags":1})", "line 1: no message (\"hex\")"},
        {R"({"ms":5,"channel":0,"flags":1,"hex":"0g"})", "line 1: no message (\"hex\")"},
        {R"({"ms":5,"channel":0,"flags":1,"hex":11})", "line 1: no message (\"hex\")"},
        {R"({"ms":5,"channel":0,"flags":1,"hex":")" + std::string(2 * 2097152 + 2, 'a') + "\"}",
         "line 1: a message (\"hex\") of more than 2097152 bytes"},
        {R"({"ms":5,"channel":0,"flags":1,"hex":")" + std::string(kChaosLogLineMax, 'a') + "\"}",
         "line 1: longer than 4195328 bytes"},
        {R"({"ms":5,"channel":0,"flags":1,"hex":"0b","fault":["x"]})",
         "line 1: an array or object where a text or number belongs (a line is one JSON object of texts and numbers)"},
        {R"({"ms":5,"channel":0,"flags":1,"hex":"0b","x":{"y":1}})",
         "line 1: an array or object where a text or number belongs (a line is one JSON object of texts and numbers)"},
        {std::string(100000, '['), "line 1: an array or object where a text or number belongs (a line is one JSON object "
                                   "of texts and numbers)"},
        {good + " x", "line 1: not JSON (at byte 43)"},
        {R"({"ms":5,"channel":0,"flags":1,"hex":"0b")", "line 1: not JSON (at byte 41)"},
        // The pauses add up to more than an hour: no replay waits that long.
        {good + "\n" + R"({"ms":4611686018427387904,"channel":0,"flags":1,"hex":"0b"})",
         "line 2: its pause makes the replay longer than 3600 s, the most a replay lasts"},
        {R"({"ms":0,"channel":0,"flags":1,"hex":"0b"})" "\n" R"({"ms":3600000,"channel":0,"flags":1,"hex":"0b"})" "\n"
         R"({"ms":3600001,"channel":0,"flags":1,"hex":"0b"})",
         "line 3: its pause makes the replay longer than 3600 s, the most a replay lasts"},
    };
    for (const auto& [text, why] : cases) {
        std::vector<ReplayMessage> read;
        std::string error;
        EXPECT_FALSE(parseChaosLog(text, read, error)) << text;
        EXPECT_EQ(error, why) << text;
    }
}

// Python's json.dumps puts spaces after colons and commas; any order of keys
// and other keys beside them read the same. Each message is sent after the
// log's pause before it, none where the log goes back in time.
TEST(ChaosLog, AnyValidJsonLineReadsAndThePausesAddUp) {
    const std::string text =
        R"({"bot": "Bot1", "why": "the server ended its link", "ms": 100, "channel": 0, "flags": 1, "fault": "", "hex": "0B05"})" "\n"
        R"(  {"hex":"ff01","flags":0,"channel":2,"ms":400,"extra":null}  )" "\r\n"
        "\t\n"
        R"({"ms":250,"channel":1,"flags":1,"hex":"10"})" "\n"
        R"({"ms":300,"channel":1,"flags":1,"hex":"11"})";
    std::vector<ReplayMessage> read;
    std::string error;
    ASSERT_TRUE(parseChaosLog(text, read, error)) << error;
    const std::vector<ReplayMessage> expected = {
        {100, 0, 1, {0x0b, 0x05}, 0}, {400, 2, 0, {0xff, 0x01}, 300}, {250, 1, 1, {0x10}, 300}, {300, 1, 1, {0x11}, 350}};
    EXPECT_EQ(read, expected);
    // An hour of pauses is the most, and the limit holds exactly.
    ASSERT_TRUE(parseChaosLog(R"({"ms":0,"channel":0,"flags":1,"hex":"0b"})" "\n"
                              R"({"ms":3600000,"channel":0,"flags":1,"hex":"0b"})", read, error)) << error;
    EXPECT_EQ(read.back().atMs, kReplaySpanMaxMs);
}

// The shrink against a server that dies from the k-th message on: the whole
// log first, then bisection; every answer from a try of its own.
TEST(ChaosShrink, BisectionFindsTheFirstMessageThatKillsAndStopsAtAFailedTry) {
    struct Case {
        size_t count;
        size_t killsFrom;  // 0: nothing kills
        size_t failsAt;    // the try that goes wrong; 0: none
        ShrinkResult expected;
        std::vector<size_t> tried;
    };
    const std::vector<Case> cases = {
        {12, 6, 0, {6, 5, TryOutcome::Died}, {12, 6, 3, 4, 5}},
        {12, 1, 0, {1, 4, TryOutcome::Died}, {12, 6, 3, 1}},
        {12, 12, 0, {12, 5, TryOutcome::Died}, {12, 6, 9, 10, 11}},
        {1, 1, 0, {1, 1, TryOutcome::Died}, {1}},
        {1911, 48, 0, {48, 12, TryOutcome::Died}, {1911, 955, 477, 238, 119, 59, 29, 44, 51, 47, 49, 48}},
        {12, 0, 0, {0, 1, TryOutcome::Survived}, {12}},
        {12, 6, 3, {0, 3, TryOutcome::Failed}, {12, 6, 3}},
        {0, 0, 0, {0, 0, TryOutcome::Survived}, {}},
    };
    for (const Case& c : cases) {
        std::vector<size_t> tried;
        const ShrinkResult r = shortestKillingPrefix(c.count, [&](size_t length) {
            tried.push_back(length);
            if (tried.size() == c.failsAt) return TryOutcome::Failed;
            return c.killsFrom > 0 && length >= c.killsFrom ? TryOutcome::Died : TryOutcome::Survived;
        });
        EXPECT_EQ(r.length, c.expected.length) << c.count << " " << c.killsFrom;
        EXPECT_EQ(r.tries, c.expected.tries) << c.count << " " << c.killsFrom;
        EXPECT_EQ(r.stopped, c.expected.stopped) << c.count << " " << c.killsFrom;
        EXPECT_EQ(tried, c.tried) << c.count << " " << c.killsFrom;
    }
}

}  // namespace
}  // namespace kel::test
