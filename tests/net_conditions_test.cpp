// --net, --net-mix and --net-seed as the command line reads them: netem's
// words, the presets, the shares of a mix, and the bad values that stop the
// program before anything connects.
#include <gtest/gtest.h>

#include <map>

#include "platform/net_conditions.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

// Checks how network settings given as text become per-direction conditions, and how the bot
// program reacts when they are wrong. The first tests call the parsers in-process and compare the
// resulting fields; the last starts the real program once per bad value against a live server and
// compares exit code, output and error text. Good specifications go through parsed(), which
// records a failure with the parser's own explanation but still returns default conditions, so the
// caller's remaining checks run instead of dereferencing an empty optional.
NetConditions parsed(const std::string& settings) {
    NetSettingsError error;
    const std::optional<NetConditions> net = parseNetConditions(settings, error);
    EXPECT_TRUE(net) << settings << ": " << error.needs << " / " << error.piece;
    return net.value_or(NetConditions{});
}

TEST(NetConditions, ReadsNetemsWordsForBothDirectionsOrOne) {
    const NetConditions a = parsed("delay=80ms,jitter=20ms,dist=normal,loss=2%,burst=4,dup=0.1%,reorder=1%,rate=1mbit");
    // Keys without a direction prefix must reach both paths, so the same expectations are run over
    // each.
    for (const PathConditions* p : {&a.up, &a.down}) {
        EXPECT_EQ(p->delayUs, 80'000u);
        EXPECT_EQ(p->jitterUs, 20'000u);
        EXPECT_EQ(p->shape, JitterShape::Normal);
        EXPECT_DOUBLE_EQ(p->lossPercent, 2);
        EXPECT_DOUBLE_EQ(p->burst, 4);
        EXPECT_DOUBLE_EQ(p->dupPercent, 0.1);
        EXPECT_DOUBLE_EQ(p->reorderPercent, 1);
        EXPECT_EQ(p->rateBitsPerSecond, 1'000'000u);
        // The specification has no limit key, so this is the default queue limit.
        EXPECT_EQ(p->limit, 1000u);
    }
    // The name is the specification exactly as typed, not a normalised form.
    EXPECT_EQ(a.name, "delay=80ms,jitter=20ms,dist=normal,loss=2%,burst=4,dup=0.1%,reorder=1%,rate=1mbit");

    // One direction alone, units of time and rate, a later pair over an earlier one.
    const NetConditions b = parsed("up.loss=5%,down.delay=40ms,delay=1s,up.delay=500us,rate=2kbps,down.rate=256kbit,limit=20");
    EXPECT_DOUBLE_EQ(b.up.lossPercent, 5);
    // A prefixed key leaves the other direction at its default.
    EXPECT_DOUBLE_EQ(b.down.lossPercent, 0);
    // Pairs apply from left to right: delay=1s sets both paths, then up.delay=500us replaces the
    // up value only.
    EXPECT_EQ(b.up.delayUs, 500u);
    // The earlier down.delay=40ms is overwritten by the later unprefixed delay=1s.
    EXPECT_EQ(b.down.delayUs, 1'000'000u);
    // As in netem, kbps means kilobytes per second: 2 * 1000 * 8 = 16,000 bits, while kbit counts
    // bits.
    EXPECT_EQ(b.up.rateBitsPerSecond, 16'000u);
    EXPECT_EQ(b.down.rateBitsPerSecond, 256'000u);
    EXPECT_EQ(b.down.limit, 20u);
    EXPECT_TRUE(b.impaired());
}

TEST(NetConditions, PresetsAreTheirSpecificationAndTakeChanges) {
    for (const NetPreset& preset : netPresets()) {
        const NetConditions byName = parsed(std::string(preset.name));
        // A preset with empty settings stands for default conditions, so it is compared with a
        // default object rather than parsed.
        const NetConditions bySettings = preset.settings.empty() ? NetConditions{} : parsed(std::string(preset.settings));
        // Conditions made from a preset carry the preset's name and not the settings behind it,
        // which is why the fields are compared one by one below.
        EXPECT_EQ(byName.name, preset.name);
        EXPECT_EQ(byName.up.delayUs, bySettings.up.delayUs) << preset.name;
        EXPECT_EQ(byName.down.rateBitsPerSecond, bySettings.down.rateBitsPerSecond) << preset.name;
        EXPECT_EQ(byName.impaired(), !preset.settings.empty()) << preset.name;
    }
    const NetConditions far = parsed("far");
    EXPECT_EQ(far.up.delayUs, 120'000u);
    EXPECT_EQ(far.down.delayUs, 120'000u);
    // The preset comes first and the pairs after it edit its values: loss changes both paths,
    // up.delay only one, and the down delay and the rate stay those of 4g.
    const NetConditions changed = parsed("4g,loss=5%,up.delay=0ms");
    EXPECT_EQ(changed.name, "4g,loss=5%,up.delay=0ms");
    EXPECT_DOUBLE_EQ(changed.down.lossPercent, 5);
    EXPECT_EQ(changed.up.delayUs, 0u);
    EXPECT_EQ(changed.down.delayUs, 25'000u);
    EXPECT_EQ(changed.up.rateBitsPerSecond, 8'000'000u);
}

TEST(NetConditions, AMixGivesEachRunOfBotsTheAskedShares) {
    NetSettingsError error;
    const auto mix = parseNetMix("broadband:70,4g:20,bad-wifi:10", error);
    ASSERT_TRUE(mix) << error.needs;
    // Shares keep the order of the text, so indexes 0, 1 and 2 below are broadband, 4g and
    // bad-wifi.
    ASSERT_EQ(mix->size(), 3u);
    EXPECT_EQ((*mix)[1].conditions.name, "4g");
    // The whole fleet and every tenth of it (a shard's bots), within a bot or two.
    for (const auto& [first, count] : {std::pair<uint64_t, uint64_t>{0, 1000}, {0, 100}, {300, 100}, {900, 100}}) {
        std::map<size_t, double> bots;
        for (uint64_t i = first; i < first + count; ++i) ++bots[netShareOf(*mix, i)];
        // For the window of bots 300 to 399 this allows 68 to 72 on broadband, so the shares must
        // be spread evenly over bot numbers and not handed out in long blocks.
        EXPECT_NEAR(bots[0], 0.70 * count, 2) << first;
        EXPECT_NEAR(bots[1], 0.20 * count, 2) << first;
        EXPECT_NEAR(bots[2], 0.10 * count, 2) << first;
        // An index equal to the mix's size means a bot outside the mix; these shares add up to
        // 100, so there is none. count() looks without inserting, unlike the operator above.
        EXPECT_EQ(bots.count(3), 0u);
    }
    // Shares below 100: the rest keeps its own --net.
    const auto part = parseNetMix("3g:25%", error);
    ASSERT_TRUE(part);
    size_t rest = 0;
    // The mix has one share, at index 0, so 1 is the result for bots left out of it: 75% of 400 is
    // 300.
    for (uint64_t i = 0; i < 400; ++i) rest += netShareOf(*part, i) == 1;
    EXPECT_NEAR(rest, 300, 2);
}

// What a user mistypes: one line, exit 2, and no connection.
TEST(NetConditions, BadSpecificationsStopTheProgramWithOneLine) {
    // One server serves all the cases, so that a connection made by any of them shows in its
    // totals at the end.
    LiveServer live;
    // Each case pairs the options with the exact error line. A bad piece inside a longer
    // specification is quoted together with the whole; a rule that spans several keys quotes the
    // whole alone. The 80.0% limit for burst=4 fits 4 / (4 + 1): at least one datagram must get
    // through between runs of four lost ones.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--net", "dsl"},
         "kel_bot: --net needs a preset (lan, broadband, 4g, 3g, bad-wifi, far, none) or KEY=VALUE pairs, got \"dsl\""},
        {{"--net", "delay=80ms,lag=5ms"},
         "kel_bot: --net needs KEY=VALUE with a key delay, jitter, dist, loss, burst, dup, reorder, rate or limit (also "
         "up.KEY or down.KEY), got \"lag=5ms\" in \"delay=80ms,lag=5ms\""},
        {{"--net", "delay=-5ms"}, "kel_bot: --net needs a time from 0 to 60s such as 80ms, got \"delay=-5ms\""},
        {{"--net", "down.delay=80"}, "kel_bot: --net needs a time from 0 to 60s such as 80ms, got \"down.delay=80\""},
        {{"--net", "loss=101%"}, "kel_bot: --net needs a share from 0% to 100% such as 2%, got \"loss=101%\""},
        {{"--net", "rate=1mbits"},
         "kel_bot: --net needs a rate such as 256kbit or 1mbit (bit, kbit, mbit, gbit, bps, kbps, mbps, gbps), got "
         "\"rate=1mbits\""},
        {{"--net", "jitter=5ms,dist=gauss"},
         "kel_bot: --net needs uniform, normal or pareto, got \"dist=gauss\" in \"jitter=5ms,dist=gauss\""},
        {{"--net", "loss=90%,burst=4"},
         "kel_bot: --net needs a loss that runs of 4 datagrams can give (at most 80.0%), got \"loss=90%,burst=4\""},
        {{"--net", "reorder=1%"},
         "kel_bot: --net needs a delay, jitter or rate on each path that reorders, for a datagram to overtake, got "
         "\"reorder=1%\""},
        {{"--net", "far,4g"},
         "kel_bot: --net needs KEY=VALUE with a key delay, jitter, dist, loss, burst, dup, reorder, rate or limit (also "
         "up.KEY or down.KEY), got \"4g\" in \"far,4g\""},
        {{"--net-mix", "broadband:70,dsl:30"},
         "kel_bot: --net-mix needs a preset (lan, broadband, 4g, 3g, bad-wifi, far, none) or KEY=VALUE pairs, got "
         "\"dsl\" in \"broadband:70,dsl:30\""},
        {{"--net-mix", "broadband:70,4g:40"},
         "kel_bot: --net-mix needs shares that add up to 100 at most, got \"broadband:70,4g:40\""},
        {{"--net-mix", "broadband"},
         "kel_bot: --net-mix needs PRESET:PERCENT,... such as broadband:70,4g:20,bad-wifi:10, got \"broadband\""},
        {{"--net-seed", "-1"}, "kel_bot: --net-seed needs a whole number from 0 to 4294967295, got \"-1\""},
        {{"--io", "fast"}, "kel_bot: --io needs auto, batch or plain, got \"fast\""},
    };
    for (const auto& [options, line] : cases) {
        // The port is a working one and the run is short, so the option under test is the only
        // reason to stop, and a value wrongly accepted would connect and be counted.
        std::vector<std::string> args = {"--port", live.port(), "--seconds", "2"};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult r = runBot(args);
        // options[1] is the bad value, which tells the cases apart in a failure message.
        EXPECT_EQ(r.exitCode, 2) << options[1];
        EXPECT_EQ(r.out, "") << options[1];
        // Compared whole, so a second line or a usage text after the error would fail too.
        EXPECT_EQ(r.err, line + "\n");
    }
    EXPECT_EQ(live.server.totals().connects, 0u);
}

}  // namespace
}  // namespace kel::test
