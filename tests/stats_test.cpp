// The run's figures: histograms, thresholds and the figures file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "core/bot_record.h"
#include "core/figures.h"
#include "core/histogram.h"
#include "stats/comparison.h"
#include "stats/figure_table.h"
#include "stats/shape_figures.h"
#include "stats/summary_json.h"
#include "stats/thresholds.h"
#include "stats/timeline.h"

namespace kel {
namespace {

TEST(HistogramTest, EveryValueFallsInABucketThatSpansUnderOnePerCent) {
    std::mt19937_64 random(7);
    for (int i = 0; i < 200000; ++i) {
        const uint64_t v = random() >> (random() % 64);
        const size_t b = Histogram::bucketOf(v);
        ASSERT_LT(b, Histogram::kBuckets);
        const uint64_t top = Histogram::bucketTop(b);
        const uint64_t bottom = b == 0 ? 0 : Histogram::bucketTop(b - 1) + 1;
        ASSERT_LE(bottom, v);
        ASSERT_GE(top, v);
        if (v >= 128) {
            ASSERT_LE(static_cast<double>(top - bottom), 0.01 * static_cast<double>(bottom)) << v;
        }
    }
    for (const uint64_t v : std::initializer_list<uint64_t>{0, 1, 127, 128, 255, 256, 257, UINT64_MAX}) {
        EXPECT_GE(Histogram::bucketTop(Histogram::bucketOf(v)), v) << v;
    }
    EXPECT_EQ(Histogram::bucketOf(UINT64_MAX), Histogram::kBuckets - 1);
}

TEST(HistogramTest, PercentilesWithinOnePerCentAndMergingAddsCounts) {
    Histogram a, b, both;
    for (uint64_t v = 1; v <= 10000; ++v) {
        (v % 2 ? a : b).add(v);
        both.add(v);
    }
    Histogram merged = a;
    merged.merge(b);
    EXPECT_EQ(merged.filled(), both.filled());
    EXPECT_EQ(merged.count(), 10000u);
    EXPECT_EQ(merged.sum(), both.sum());
    EXPECT_EQ(merged.max(), 10000u);
    for (const double p : {0.5, 0.9, 0.99}) {
        const double exact = p * 10000;
        EXPECT_NEAR(static_cast<double>(merged.percentile(p)), exact, exact * 0.01) << p;
    }
    EXPECT_EQ(merged.percentile(1.0), 10000u);
    EXPECT_EQ(Histogram().percentile(0.99), 0u);
}

TEST(ThresholdTest, ParsesWhatItCanJudgeAndNamesWhatItCannot) {
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"welcomed>=99%", true, 99},     {"connect_p99<=500ms", true, 500}, {"rtt_p99<=80ms", true, 80},
        {"rejected==0", true, 0},        {"in_world_max<2s", true, 2000},   {"interval_p50<=55", true, 55},
        {"files_bad!=3", true, 3},       {"player_states>100", true, 100},  {"welcomed>=99", true, 99},
        {"welcome_p50<=5%", false, 0},   {"rejected<=3ms", false, 0},       {"nonsense>=1", false, 0},
        {"connect_p98<=5ms", false, 0},  {"welcomed=>5", false, 0},         {"welcomed>=", false, 0},
        {"welcomed>=--1", false, 0},     {"", false, 0},                    {"rtt_p99<=80 ms", false, 0},
        {"welcomed>=-1", true, -1},      {"welcomed>=+-1", false, 0},       {"take_p99<=+10%", true, 10},
        // Link health and stalls: % on a share is its own unit, a number of bots takes none.
        {"loss_p99<=1%", true, 1},       {"loss_p99<=0.5", true, 0.5},      {"throttle_p50>=90%", true, 90},
        {"stalls==0", true, 0},          {"timeouts==0", true, 0},          {"packets_lost<=100", true, 100},
        {"stall_max<=500ms", true, 500}, {"stall_p50<1s", true, 1000},     {"rtt_variance_p99<=20", true, 20},
        {"stall_bots_max<=10", true, 10}, {"loss_p99<=1ms", false, 0},      {"stall_bots_max<=10%", false, 0},
        {"stall_max<=5%", false, 0},     {"stalls<=1ms", false, 0},
        {"take_p99<=100ms", true, 100},  {"hello_max<1s", true, 1000},      {"unanswered_take==0", true, 0},
        {"unanswered<=1%", true, 1},     {"still_waiting==0", true, 0},     {"unanswered_take_p99<=5", false, 0},
        {"vote_p99<=5ms", true, 5},      {"quest_p99<=5ms", false, 0},      {"take<=5ms", false, 0},
        {"unanswered_take<=5ms", false, 0},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto t = parseThreshold(c.text, error);
        EXPECT_EQ(t.has_value(), c.ok) << c.text << ": " << error;
        if (t) {
            EXPECT_EQ(t->value, c.value) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

TEST(ThresholdTest, PassesAndFailsAsWrittenAndFailsWithoutSamples) {
    RunSummary s;
    s.fleet.bots = 200;
    for (int i = 0; i < 198; ++i) s.figures.welcomeMs.add(static_cast<uint64_t>(10 + i));
    s.figures.rejectedByCode[7] = 2;
    const auto judge = [&](const char* text) {
        std::string error;
        return failedThresholds({*parseThreshold(text, error)}, s);
    };
    EXPECT_TRUE(judge("welcomed>=99%").empty());
    EXPECT_EQ(judge("welcomed>=99.5%"), (std::vector<std::string>{"welcomed>=99.5% (was 99%)"}));
    EXPECT_TRUE(judge("welcome_max<=207ms").empty());
    EXPECT_EQ(judge("welcome_max<=0.2s"), (std::vector<std::string>{"welcome_max<=0.2s (was 207 ms)"}));
    EXPECT_EQ(judge("rejected==0"), (std::vector<std::string>{"rejected==0 (was 2)"}));
    EXPECT_EQ(judge("rtt_p99<=80ms"), (std::vector<std::string>{"rtt_p99<=80ms (no samples)"}));
    s.figures.answerMs[indexOf(Request::Take)].add(120);
    s.figures.unanswered[indexOf(Request::Take)] = 2;
    s.figures.unanswered[indexOf(Request::Hello)] = 1;
    EXPECT_EQ(judge("take_p99<=100ms"), (std::vector<std::string>{"take_p99<=100ms (was 120 ms)"}));
    EXPECT_EQ(judge("drop_p99<=100ms"), (std::vector<std::string>{"drop_p99<=100ms (no samples)"}));
    EXPECT_EQ(judge("unanswered_take<=1"), (std::vector<std::string>{"unanswered_take<=1 (was 2)"}));
    EXPECT_EQ(judge("unanswered==0"), (std::vector<std::string>{"unanswered==0 (was 3)"}));
    EXPECT_TRUE(judge("unanswered_drop==0").empty());
    s.fleet.bots = 0;
    EXPECT_EQ(judge("welcomed>=1%"), (std::vector<std::string>{"welcomed>=1% (no samples)"}));
    // Shares are kept in hundredths of a per cent and judged in per cent.
    for (uint64_t v : {0, 50, 250}) s.figures.lossBasisPoints.add(v);
    s.figures.stallBots.add(12);
    EXPECT_TRUE(judge("loss_p50<=0.5%").empty());
    EXPECT_EQ(judge("loss_p99<=1%"), (std::vector<std::string>{"loss_p99<=1% (was 2.5%)"}));
    EXPECT_EQ(judge("stall_bots_max<=10"), (std::vector<std::string>{"stall_bots_max<=10 (was 12 bots)"}));
    EXPECT_EQ(judge("stall_max<=500ms"), (std::vector<std::string>{"stall_max<=500ms (no samples)"}));
}

// What a unit that does not fit is told.
TEST(ThresholdTest, NamesTheUnitsAFigureTakes) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"loss_p99<=1ms", "\"ms\" does not fit loss_p99 (a share: a number in %)"},
        {"rtt_p99<=1%", "\"%\" does not fit rtt_p99 (a time: ms or s)"},
        {"stall_bots_max<=3%", "\"%\" does not fit stall_bots_max (a number of bots, without a unit)"},
        {"stalls<=3s", "\"s\" does not fit stalls (a count: a number, or % for a share of the bots)"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parseThreshold(c.text, error).has_value()) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// The answers of the kinds of request that the run sent, and those no answer came to.
TEST(SummaryTest, ShowsTheAnswersToTheRequestsTheRunSent) {
    RunSummary s;
    EXPECT_EQ(summaryTable(s).find("answers (ms)"), std::string::npos);
    Figures& f = s.figures;
    for (uint64_t v : {4, 5, 6, 70}) f.answerMs[indexOf(Request::Hello)].add(v);
    f.unanswered[indexOf(Request::Hello)] = 1;
    f.unanswered[indexOf(Request::Take)] = 2;  // sent, none answered
    f.stillWaiting[indexOf(Request::Take)] = 3;
    const std::string table = summaryTable(s);
    EXPECT_NE(table.find("  answers (ms)                  count      p50      p90      p99      max\n"
                         "    hello                         4        5       70       70       70\n"
                         "    take                          0        -        -        -        -\n"
                         "    unanswered 3 (hello 1, take 2), and 3 still waiting at the end (take 3)\n"
                         "  messages "),
              std::string::npos)
        << table;
    EXPECT_EQ(table.find("    drop "), std::string::npos);
}

// The network block names which loss each figure is: ENet's estimate of the
// packets it lost, beside the datagrams the --net conditioner dropped.
TEST(SummaryTest, NamesWhichLossEachNetworkFigureIs) {
    RunSummary s;
    NetworkFigures n{"4g", 3};
    for (uint64_t v : {40, 50, 70}) n.rttMs.add(v);
    n.lossBasisPoints.add(0);
    n.lossBasisPoints.add(120);
    n.tally.up = {1000, 9, 1, 2, 992, 50000, 4960000, 48000};
    n.tally.down = {800, 0, 0, 0, 800, 40000, 0, 0};
    s.figures.networks.push_back(n);
    const std::string table = summaryTable(s);
    EXPECT_NE(table.find("  networks (--net):\n"
                         "    4g, 3 bots: round trip p50 50, p99 70 ms; ENet's loss estimate p99 1.20%; stalls 0; "
                         "answers - (0)\n"
                         "      up         1000 datagrams, 9 dropped by --net (0.9%), 1 duplicated, 2 reordered; "
                         "5.0 ms added on average, 48.0 ms at most\n"
                         "      down        800 datagrams, 0 dropped by --net (0.0%), 0 duplicated, 0 reordered; "
                         "0.0 ms added on average, 0.0 ms at most\n"),
              std::string::npos)
        << table;
}

// How a link ended decides what it counts as: one that never came up failed
// to connect; a live one that heard nothing for 2.5 s before it ended timed
// out; any other live one was ended by the server.
TEST(FiguresTest, ALinkThatEndsCountsAsFailedTimedOutOrEndedByTheServer) {
    struct Case {
        LinkPhase before;
        uint64_t silentMs;
        uint64_t connectFailures, timeouts, serverDisconnects;
    };
    const Case cases[] = {
        {LinkPhase::Connecting, 30000, 1, 0, 0},  // ENet gave up connecting
        {LinkPhase::Dropped, 5000, 1, 0, 0},      // a reconnection that could not open a host
        {LinkPhase::Connected, 0, 0, 0, 1},
        {LinkPhase::Welcomed, 15, 0, 0, 1},
        {LinkPhase::InWorld, 0, 0, 0, 1},
        {LinkPhase::InWorld, 2499, 0, 0, 1},
        {LinkPhase::InWorld, 2500, 0, 1, 0},
        {LinkPhase::Connected, 5400, 0, 1, 0},
        {LinkPhase::Welcomed, 30000, 0, 1, 0},
    };
    for (const Case& c : cases) {
        BotRecord bot;
        bot.link.phase = LinkPhase::Finished;
        Link before;
        before.phase = c.before;
        before.lastHeardMs = 100000;
        Figures f;
        f.linkChanged(bot, before, before.lastHeardMs + c.silentMs);
        const std::string which = std::to_string(static_cast<int>(c.before)) + ", " + std::to_string(c.silentMs);
        EXPECT_EQ(f.connectFailures, c.connectFailures) << which;
        EXPECT_EQ(f.timeouts, c.timeouts) << which;
        EXPECT_EQ(f.serverDisconnects, c.serverDisconnects) << which;
    }
}

// A link that came up and ended before the server's Welcome, by the server
// or by a timeout, ended before a Welcome; one welcomed, one that never came
// up, one dropped on purpose and one of a bot that left did not.
TEST(FiguresTest, ALinkThatEndsBeforeItsWelcomeCountsSo) {
    struct Case {
        LinkPhase before, now;
        uint64_t silentMs;
        bool leftRun;
        uint64_t endedBeforeWelcome;
    };
    const Case cases[] = {
        {LinkPhase::Connected, LinkPhase::Finished, 0, false, 1},     // the server ended it
        {LinkPhase::Connected, LinkPhase::Finished, 5400, false, 1},  // it timed out
        {LinkPhase::Welcomed, LinkPhase::Finished, 0, false, 0},
        {LinkPhase::InWorld, LinkPhase::Finished, 0, false, 0},
        {LinkPhase::Connecting, LinkPhase::Finished, 30000, false, 0},  // it failed to connect
        {LinkPhase::Connected, LinkPhase::Dropped, 0, false, 0},
        {LinkPhase::Connected, LinkPhase::Finished, 0, true, 0},
    };
    for (const Case& c : cases) {
        BotRecord bot;
        bot.link.phase = c.now;
        bot.leftRun = c.leftRun;
        Link before;
        before.phase = c.before;
        before.lastHeardMs = 100000;
        Figures f;
        f.linkChanged(bot, before, before.lastHeardMs + c.silentMs);
        EXPECT_EQ(f.endedBeforeWelcome, c.endedBeforeWelcome)
            << static_cast<int>(c.before) << " to " << static_cast<int>(c.now) << ", " << c.silentMs;
    }
}

// The registry gives every figure one name of its own, as thresholds,
// comparisons and the figures file know it, and every kept figure one old
// key of its own for the files of earlier versions: a name or key given
// twice would judge, write or read one figure for another.
TEST(FigureRegistryTest, EveryFigureHasANameAndAKeyOfItsOwn) {
    std::set<std::string> names;
    const auto named = [&](const std::string& name) { EXPECT_TRUE(names.insert(name).second) << name; };
    for (const CountFigure& c : countFigures()) {
        named(c.name);
        EXPECT_FALSE(c.label.empty()) << c.name;
        EXPECT_EQ(c.field.has_value(), c.workedOut == nullptr) << c.name;
    }
    for (const TimeFigure& t : timeFigures()) {
        for (const TimeStat& stat : kTimeStats) named(t.name + "_" + stat.suffix);
    }
    for (const ValueFigure& v : valueFigures()) named(v.name);
    std::set<std::string> keys;
    const auto kept = [&](const std::string& section, const auto& figure) {
        EXPECT_TRUE(keys.insert(section + figure.name).second) << figure.name;
        EXPECT_TRUE(keys.insert("old " + section + figure.oldKey).second) << figure.oldKey;
    };
    for (const Figure<uint64_t>& c : everyCounter()) kept("counters.", c);
    for (const Figure<Histogram>& h : everyHistogram()) kept("histograms.", h);
    for (const Figure<LineFit>& l : everyLineFit()) kept("lineFits.", l);
    // The file keeps a figure under the name thresholds and comparisons give it.
    Figures probe;
    for (const CountFigure& c : countFigures()) {
        if (!c.field) continue;
        const auto in = std::find_if(everyCounter().begin(), everyCounter().end(), [&](const Figure<uint64_t>& k) {
            return &k.field.of(probe) == &c.field->of(probe);
        });
        ASSERT_NE(in, everyCounter().end()) << c.name;
        EXPECT_EQ(in->name, c.name);
    }
    for (const TimeFigure& t : timeFigures()) {
        const auto in = std::find_if(everyHistogram().begin(), everyHistogram().end(), [&](const Figure<Histogram>& k) {
            return &k.field.of(probe) == &t.histogram.of(probe);
        });
        ASSERT_NE(in, everyHistogram().end()) << t.name;
        EXPECT_EQ(in->name, t.name);
    }
    for (const Figure<LineFit>& l : everyLineFit()) {
        EXPECT_TRUE(std::any_of(valueFigures().begin(), valueFigures().end(),
                                [&](const ValueFigure& v) { return v.name == l.name; })) << l.name;
    }
    // Each Prometheus name is one family: one kind, one help, its figures side by side.
    std::map<std::string, std::string> helpOf;
    std::string last;
    const auto metric = [&](const char* name, const char* help, const char* kind) {
        if (!name) return;
        const std::string family = std::string(kind) + " " + name;
        EXPECT_EQ(std::string(name).rfind("kel_bot_", 0), 0u) << name;
        ASSERT_NE(help, nullptr) << name;
        const auto [at, fresh] = helpOf.emplace(name, family + ": " + help);
        EXPECT_TRUE(fresh || (last == name && at->second == family + ": " + help)) << name;
        last = name;
    };
    for (const CountFigure& c : countFigures()) metric(c.metric, c.help, "counter");
    for (const TimeFigure& t : timeFigures()) metric(t.metric, t.help, "histogram");
    for (const ValueFigure& v : valueFigures()) metric(v.metric, v.help, "gauge");
    // The summary's lines, the report's tables and the timeline name counts of the registry.
    std::vector<const char*> listed(std::begin(kBotsCameIn), std::end(kBotsCameIn));
    listed.insert(listed.end(), std::begin(kLinksEnded), std::end(kLinksEnded));
    listed.insert(listed.end(), std::begin(kLinkHealth), std::end(kLinkHealth));
    for (const auto& [field, name] : kCountsSoFar) listed.push_back(name);
    for (const char* name : listed) EXPECT_NE(countNamed(name), nullptr) << name;
}

// A figure added by a row and its counting line reaches every output
// through the registry: the figures file, merging, thresholds and the comparison.
TEST(FigureRegistryTest, ACountedFigureReachesTheFileTheMergeTheThresholdsAndTheComparison) {
    RunSummary one;
    one.fleet.bots = 4;
    one.figures.endedBeforeWelcome = 3;
    std::string error;
    const auto back = fromJson(toJson(one), error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(back->figures.endedBeforeWelcome, 3u);
    RunSummary both = *back;
    both.merge(one);
    EXPECT_EQ(both.figures.endedBeforeWelcome, 6u);
    const std::optional<Threshold> t = parseThreshold("ended_before_welcome<=5", error);
    ASSERT_TRUE(t.has_value()) << error;
    EXPECT_EQ(failedThresholds({*t}, both), (std::vector<std::string>{"ended_before_welcome<=5 (was 6)"}));
    const Comparison c = compareRuns(one, both, "one", "both");
    const auto row = std::find_if(c.rows.begin(), c.rows.end(),
                                  [](const FigureChange& r) { return r.name == "ended_before_welcome"; });
    ASSERT_NE(row, c.rows.end());
    EXPECT_EQ(verdictText(*row), "worse");
    EXPECT_EQ(row->label, "ended before a Welcome");
}

TEST(FiguresFileTest, RoundTripsAndRefusesWhatIsNotOne) {
    RunSummary s;
    s.durationMs = 12345;
    s.fleet.bots = 3;
    s.fleet.byPhase = {0, 1, 0, 2, 0, 0};
    s.fleet.filesOk = 4;
    s.fleet.fileBytes = 1 << 20;
    s.figures.sent(3, 108);
    s.figures.sent(3, 108);
    s.figures.rejectedByCode[200] = 5;
    s.figures.reconnects = 2;
    for (uint64_t v : {1ULL, 50ULL, 51ULL, 5000ULL, 1ULL << 40}) s.figures.stateIntervalMs.add(v);
    s.figures.answerMs[indexOf(Request::File)].add(33);
    s.figures.unanswered[indexOf(Request::Lobby)] = 6;
    s.figures.stillWaiting[indexOf(Request::Take)] = 7;
    std::string error;
    const auto back = fromJson(toJson(s), error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(toJson(*back), toJson(s));
    EXPECT_EQ(summaryTable(*back), summaryTable(s));
    EXPECT_EQ(back->figures.stateIntervalMs.percentile(0.5), 51u);
    EXPECT_EQ(back->figures.answerMs[indexOf(Request::File)].max(), 33u);
    EXPECT_EQ(back->figures.unanswered[indexOf(Request::Lobby)], 6u);
    EXPECT_EQ(back->figures.stillWaiting[indexOf(Request::Take)], 7u);
    // Written before the answers were counted, a file names none of them: none were.
    std::string before = toJson(s);
    for (const std::string key : {"\"file\":", "\"unanswered_lobby\":", "\"still_waiting_take\":"}) {
        const size_t at = before.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        before[at + 1] = 'x';
    }
    const auto older = fromJson(before, error);
    ASSERT_TRUE(older.has_value()) << error;
    EXPECT_EQ(older->figures.answerMs[indexOf(Request::File)].count(), 0u);
    EXPECT_EQ(older->figures.unanswered[indexOf(Request::Lobby)], 0u);
    EXPECT_EQ(older->figures.stillWaiting[indexOf(Request::Take)], 0u);
    EXPECT_TRUE(back->complete);

    // Figures written while the run goes on say so; files of earlier runs,
    // without the mark, were only ever written whole.
    s.complete = false;
    const auto cut = fromJson(toJson(s), error);
    ASSERT_TRUE(cut.has_value()) << error;
    EXPECT_FALSE(cut->complete);
    std::string earlier = toJson(s);
    ASSERT_NE(earlier.find("\"complete\":false,"), std::string::npos) << earlier;
    earlier.erase(earlier.find("\"complete\":false,"), std::string("\"complete\":false,").size());
    const auto old = fromJson(earlier, error);
    ASSERT_TRUE(old.has_value()) << error;
    EXPECT_TRUE(old->complete);
    s.complete = true;

    // A file edited by hand: counts that are no whole number >= 0, a bucket or type beyond the last.
    std::vector<std::string> damaged;
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"\"bots\":3", "\"bots\":1e30"},
             {"\"bots\":3", "\"bots\":-3"},
             {"\"bots\":3", "\"bots\":2.5"},
             {"\"sent\":2", "\"sent\":\"2\""},
             {"\"3\":{", "\"300\":{"},
             {"\"max\":1099511627776", "\"max\":-1"},
             {"\"complete\":true", "\"complete\":1"}}) {
        std::string text = toJson(s);
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        damaged.push_back(text.replace(at, from.size(), to));
    }
    for (const std::string& bad : damaged) {
        error.clear();
        EXPECT_FALSE(fromJson(bad, error).has_value()) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    for (const char* bad : {"", "{}", "[1,2]", R"({"format":"kel_bot figures","version":2})", "not json"}) {
        error.clear();
        EXPECT_FALSE(fromJson(bad, error).has_value()) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    // Versions it does not know; version 1 held the link counters under "links" and knew no others.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{{"\"version\":3", "\"version\":4"},
                                                                                  {"\"version\":3", "\"version\":0"},
                                                                                  {"\"version\":3", "\"version\":\"3\""}}) {
        std::string text = toJson(s);
        const std::string bad = text.replace(text.find(from), from.size(), to);
        error.clear();
        EXPECT_FALSE(fromJson(bad, error).has_value()) << bad;
        EXPECT_EQ(error, "not kel_bot figures of version 1 to 3");
    }
    s.figures.connectFailures = 3;
    std::string first = toJson(s);
    first.replace(first.find("\"version\":3"), 11, "\"version\":1");
    first.replace(first.find("\"counters\""), 10, "\"links\"");
    first.replace(first.find("\"connect_failures\""), 18, "\"connectFailures\"");
    const auto v1 = fromJson(first, error);
    ASSERT_TRUE(v1.has_value()) << error;
    EXPECT_EQ(v1->figures.reconnects, 2u);
    EXPECT_EQ(v1->figures.connectFailures, 3u);
}

// The bound --merge puts on its inputs lies far above the largest file a run
// can write (under 256 KiB a histogram): every bucket of every histogram,
// every message type and every rejection code, each with a count of 20 digits.
TEST(FiguresFileTest, TheLargestFileARunCanWriteIsFarUnderTheMergeBound) {
    RunSummary s;
    Figures& f = s.figures;
    const uint64_t most = 10'000'000'000'000'000'000ULL;
    for (const Figure<Histogram>& named : everyHistogram()) {
        Histogram& h = named.field.of(f);
        for (size_t b = 0; b < Histogram::kBuckets; ++b) h.addBucket(b, most);
        h.setTotals(most, most);
    }
    for (const Figure<uint64_t>& c : everyCounter()) c.field.of(f) = most;
    for (auto* counts : {&f.sentMessages, &f.sentBytes, &f.receivedMessages, &f.receivedBytes, &f.rejectedByCode}) {
        counts->fill(most);
    }
    s.fleet.bots = s.durationMs = s.fleet.filesOk = s.fleet.filesBad = s.fleet.fileBytes = s.fleet.fileMs = most;
    s.fleet.byPhase.fill(most);
    s.server = std::string(255, 'h') + ":65535";
    const std::string text = toJson(s);
    EXPECT_LT(text.size(), everyHistogram().size() * 256 * 1024);
    EXPECT_LT(text.size() * 8, kMaxFiguresFileBytes);
    std::string error;
    const auto back = fromJson(text, error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(toJson(*back), text);
}

// After a drop_link, the bots the run's shape let go while they were out are
// not waited for: 95% is of those that stayed, and when none stayed it says so.
TEST(ShapeFigures, ADropsRecoveryIsOfTheBotsThatStayed) {
    const struct {
        uint64_t dropped, leftWhileOut;
        std::optional<uint64_t> back95Ms;
        const char* text;
    } cases[] = {
        {4, 0, 2600, "95% back in the world after 2.6 s"},
        {4, 0, std::nullopt, "95% never back in the world"},
        {4, 2, 2600, "95% back in the world after 2.6 s (2 left the run while out)"},
        {4, 3, std::nullopt, "95% never back in the world (3 left the run while out)"},
        {4, 4, std::nullopt, "every one left the run before it was back"},
        {0, 0, std::nullopt, "95% never back in the world"},
    };
    for (const auto& c : cases) {
        EventFigures e{.atMs = 1000, .text = "drop_link 100%", .dropped = c.dropped, .back95Ms = c.back95Ms,
                       .leftWhileOut = c.leftWhileOut, .dropLink = true};
        EXPECT_EQ(e.recovery(), c.text);
        ShapeFigures shape;
        shape.events.push_back(e);
        ShapeFigures both = shape;
        both.merge(shape);
        EXPECT_EQ(both.events[0].leftWhileOut, 2 * c.leftWhileOut);
        EXPECT_EQ(shape.summaryLines(), std::string("  event at 1.0 s: drop_link 100%; ") + c.text + "; 0 resumes failed\n");
    }
}

}  // namespace
}  // namespace kel
