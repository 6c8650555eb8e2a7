// The real kel_bot binary against the stand-in server: start-up, names, the
// loop's ends and the polite shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "app/command_line.h"
#include "protocol/catalogue.h"
#include "protocol/reader.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

using testserver::Event;

std::string helloName(const Event& e) {
    MessageReader in(e.bytes.data() + 1, e.bytes.size() - 1);
    in.readU32();
    in.readString(65535);
    return in.readString(65535);
}

std::vector<uint32_t> disconnectData(const testserver::Server& server) {
    std::vector<uint32_t> data;
    for (const Event& e : server.events()) {
        if (e.kind == Event::Kind::Disconnect) data.push_back(e.data);
    }
    return data;
}

TEST(Fleet, HelpIsPrintedWholeAndEndsTheProgram) {
    const std::string expected = printedBy(printHelp);
    ASSERT_GT(splitLines(expected).size(), 16u);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"--port", "5", "-h"}, {"--count", "3", "/?", "--port", "9", "--bogus"}}) {
        const RunResult r = runBot(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, expected) << args[0];
        EXPECT_EQ(r.err, "") << args[0];
        EXPECT_EQ(r.out.find(": 1 bot(s)"), std::string::npos);
    }
    EXPECT_NE(expected.find("[--port 28970]"), std::string::npos);
    const RunResult version = runBot({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "kel_bot 0.1.87-alpha\n");
}

TEST(Fleet, BadNumbersStopBeforeAnyNetworkActivity) {
    LiveServer live;
    struct Case {
        std::vector<std::string> args;
        std::string mentions;
    };
    const Case cases[] = {
        {{"--count"}, "--count"},
        {{"--count", "many"}, "many"},
        {{"--seconds", "99999999999"}, "99999999999"},
        {{"--radius", "x"}, "--radius"},
        {{"--count", "2147483647"}, "--count 2147483647 is more bots than this machine can run"},
        {{"--spawn-rate", "0"}, "--spawn-rate needs a number above 0"},
        {{"--spawn-rate", "-2"}, "--spawn-rate needs a number above 0"},
        {{"--stall-ms", "0"}, "--stall-ms needs a whole number of milliseconds from 1 to 2147483647, got \"0\""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--port", live.port()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = runBot(args);
        EXPECT_EQ(r.exitCode, 2) << c.mentions;
        EXPECT_EQ(r.out, "") << c.mentions;
        EXPECT_EQ(splitLines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    }
    EXPECT_EQ(live.server.totals().connects, 0u);
}

TEST(Fleet, TimedRunDisconnectsPolitelyAndFinishes) {
    LiveServer live;
    const RunResult r = runBot({"--port", live.port(), "--count", "3", "--seconds", "2"});
    EXPECT_EQ(r.exitCode, 0);
    const auto lines = splitLines(r.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "kel_bot 0.1.87-alpha: 3 bot(s) -> 127.0.0.1:" + live.port() + ", 2 s (--help = options)");
    EXPECT_EQ(lines.back(), "kel_bot finished");
    EXPECT_EQ(r.out.find("Press Enter"), std::string::npos);
    EXPECT_GE(r.elapsedMs, 2000u);
    EXPECT_LT(r.elapsedMs, 8000u);

    ASSERT_TRUE(live.server.waitFor([](const auto& s) { return s.totals().disconnects >= 3; }, 5000));
    EXPECT_EQ(disconnectData(live.server), (std::vector<uint32_t>{1, 1, 1}));
    std::vector<std::string> names;
    for (const Event& e : live.received(msg::Hello)) names.push_back(helloName(e));
    EXPECT_EQ(names, (std::vector<std::string>{"Bot1", "Bot2", "Bot3"}));
}

// --quiet leaves the bots' lines out of standard output, and nothing else.
TEST(Fleet, QuietKeepsTheBannerAndTheLastLineAndEveryFigure) {
    LiveServer live;
    const RunResult r = runBot({"--port", live.port(), "--count", "3", "--seconds", "2", "--quiet", "--summary",
                                "--chat", "hello", "--threshold", "welcomed>=100%"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "kel_bot 0.1.87-alpha: 3 bot(s) -> 127.0.0.1:" + live.port() +
                         ", 2 s (--help = options)\nkel_bot finished\n");
    EXPECT_NE(r.err.find("\n  bots that were welcomed 3, entered the world 3\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nthresholds: 1 of 1 held\n"), std::string::npos) << r.err;
    // The bots did all they do without it: they only kept quiet about it.
    EXPECT_TRUE(live.server.waitFor([&](const auto&) { return live.received(msg::Chat).size() == 3; }, 5000));
}

TEST(Fleet, OneBotIsNamedByTheNameOptionAndACountBelowOneMeansOne) {
    LiveServer live;
    const struct {
        std::vector<std::string> args;
        std::string name;
    } cases[] = {{{"--name", "Zed"}, "Zed"}, {{"--count", "0"}, "Bot"}, {{"--count", "-3", "--name", "Q"}, "Q"}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--port", live.port(), "--seconds", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = runBot(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find(": 1 bot(s) -> "), std::string::npos) << r.out;
    }
    std::vector<std::string> names;
    for (const Event& e : live.received(msg::Hello)) names.push_back(helloName(e));
    EXPECT_EQ(names, (std::vector<std::string>{"Zed", "Bot", "Q"}));
}

// Ctrl+C, and SIGTERM as a container or job scheduler sends it: the bots say
// goodbye, so the server holds no ghost players.
TEST(Fleet, InterruptOrTerminateEndsTheRunPolitelyWithoutThePause) {
    for (const int signal : {SIGINT, SIGTERM}) {
        LiveServer live;
        BotProcess bot({"--port", live.port(), "--count", "2"});
        ASSERT_TRUE(bot.waitForOutput("[Bot2] welcome", 10000)) << bot.output();
        bot.interrupt(signal);
        EXPECT_EQ(bot.wait(10000), 0) << signal;
        const auto lines = splitLines(bot.output());
        EXPECT_EQ(lines.front(),
                  "kel_bot 0.1.87-alpha: 2 bot(s) -> 127.0.0.1:" + live.port() +
                      ", until Ctrl+C / closing the window (--help = options)");
        EXPECT_EQ(lines.back(), "kel_bot finished") << signal;
        ASSERT_TRUE(live.server.waitFor([](const auto& s) { return s.totals().disconnects >= 2; }, 5000));
        EXPECT_EQ(disconnectData(live.server), (std::vector<uint32_t>{1, 1})) << signal;
    }
}

TEST(Fleet, SpawnRateStartsTheBotsOneAfterAnother) {
    LiveServer live;
    const RunResult r = runBot({"--port", live.port(), "--count", "4", "--spawn-rate", "5", "--seconds", "3"});
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_TRUE(live.waitForCount(msg::Hello, 4, 5000));
    const auto hellos = live.received(msg::Hello);
    std::vector<std::string> names;
    for (const Event& e : hellos) names.push_back(helloName(e));
    EXPECT_EQ(names, (std::vector<std::string>{"Bot1", "Bot2", "Bot3", "Bot4"}));
    // Five a second: the fourth starts 600 ms after the first.
    const uint64_t spread = hellos[3].ms - hellos[0].ms;
    EXPECT_GE(spread, 500u);
    EXPECT_LT(spread, 1500u);
    EXPECT_GE(hellos[1].ms - hellos[0].ms, 150u);
}

// A plain run makes its bots at the start: one that --spawn-rate had not
// started yet when the run ended is still one of the run's bots.
TEST(Fleet, BotsNotYetStartedAtTheEndAreStillTheRunsBots) {
    LiveServer live;
    const RunResult r = runBot({"--port", live.port(), "--count", "4", "--spawn-rate", "1", "--seconds", "2", "--summary"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("kel_bot summary: 4 bots, "), std::string::npos) << r.err;
    // The fourth is due 3 s after the first; the third races the run's end.
    std::vector<std::string> names;
    for (const Event& e : live.received(msg::Hello)) names.push_back(helloName(e));
    ASSERT_GE(names.size(), 2u);
    ASSERT_LE(names.size(), 3u);
    const std::vector<std::string> inOrder = {"Bot1", "Bot2", "Bot3"};
    EXPECT_EQ(names, std::vector<std::string>(inOrder.begin(), inOrder.begin() + static_cast<long>(names.size())));
}

// Each shard of a plain run starts its own slice at --spawn-rate from its own
// start: shard 2 of 4 bots at 1 a second starts Bot3 at once and Bot4 a
// second later, not where the whole fleet's third and fourth would be due.
TEST(Fleet, EachShardStartsItsSliceAtTheSpawnRateFromItsOwnStart) {
    LiveServer live;
    const RunResult r =
        runBot({"--port", live.port(), "--count", "4", "--shard", "2/2", "--spawn-rate", "1", "--seconds", "3"});
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_TRUE(live.waitForCount(msg::Hello, 2, 5000));
    const auto hellos = live.received(msg::Hello);
    ASSERT_EQ(hellos.size(), 2u);
    EXPECT_EQ(helloName(hellos[0]), "Bot3");
    EXPECT_EQ(helloName(hellos[1]), "Bot4");
    EXPECT_GE(hellos[1].ms - hellos[0].ms, 500u);
}

TEST(Fleet, PortIsTheLowSixteenBits) {
    // A port of its own for each form of the suite, which run side by side.
    const uint16_t port = std::getenv("KEL_TEST_IO") ? 4465 : 4464;
    testserver::Options options;
    options.port = port;
    LiveServer live(options);
    if (live.server.port() != port) GTEST_SKIP() << "port " << port << " is taken on this machine";
    const RunResult r = runBot({"--port", std::to_string(65536 + port), "--seconds", "1"});
    EXPECT_NE(r.out.find("-> 127.0.0.1:" + std::to_string(port) + ", 1 s"), std::string::npos) << r.out;
    EXPECT_EQ(live.received(msg::Hello).size(), 1u);
}

// The run ends once every bot has stopped, long before its deadline; how long
// the machine's resolver takes to say no (up to its timeout of 5 s, twice) is
// not the run's.
TEST(Fleet, UnresolvableHostStopsEachBotWithOneLine) {
    const RunResult r = runBot({"--host", "no-such-host.invalid", "--count", "2", "--seconds", "120"}, 90000);
    EXPECT_EQ(r.exitCode, 0);
    const auto lines = splitLines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[1], "[Bot1] cannot resolve no-such-host.invalid - this bot stops");
    EXPECT_EQ(lines[2], "[Bot2] cannot resolve no-such-host.invalid - this bot stops");
    EXPECT_EQ(lines[3], "kel_bot finished");
    EXPECT_LT(r.elapsedMs, 60000u);
}

TEST(Fleet, RaisesTheFileLimitForItsSocketsOrSaysOnceThatItCannot) {
    LiveServer live;
    const std::vector<std::string> args = {"--port", live.port(), "--count", "100", "--seconds", "1"};
    const RunResult raised = runBot(args, 20000, {64, 4096});
    // Nothing about the limit; on a busy machine 100 bots may miss their own
    // schedule, which the run says apart.
    for (const std::string& line : splitLines(raised.err)) {
        EXPECT_EQ(line.rfind("kel_bot could not keep its own schedule (", 0), 0u) << line;
    }
    EXPECT_EQ(raised.out.find("cannot"), std::string::npos);
    ASSERT_TRUE(live.server.waitFor([](const auto& s) { return s.totals().hellos >= 100; }, 5000));

    const RunResult capped = runBot(args, 20000, {64, 64});
    EXPECT_EQ(capped.exitCode, 0);
    // The first bot without a socket depends on what the process holds open
    // besides the standard streams and a reserve of 16; the report names it.
    const std::regex report(
        "kel_bot: 100 bots need 100 sockets but only 64 file descriptors are allowed \\(ulimit -n\\); "
        "bots ([0-9]+) to 100 cannot connect\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(capped.err, match, report)) << capped.err;
    const int firstRefused = std::stoi(match[1]);
    EXPECT_GE(firstRefused, 20);
    EXPECT_LE(firstRefused, 46);
    // That one line is all: no line for each bot without a socket.
    EXPECT_EQ(capped.out.find("cannot"), std::string::npos) << capped.out;
    ASSERT_TRUE(live.server.waitFor(
        [&](const auto& s) { return s.totals().hellos >= 100 + static_cast<uint64_t>(firstRefused - 1); }, 5000));
    EXPECT_EQ(splitLines(capped.out).back(), "kel_bot finished");
}

// ENet gives up a connection attempt after about 31 s, so this test is slow.
TEST(Fleet, NoServerGivesTheNoConnectionLinePerBotThenFinishes) {
    const std::string port = std::to_string(freeUdpPort());
    const RunResult r = runBot({"--port", port, "--count", "2", "--summary"}, 90000);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(splitLines(r.err).at(0), "no bot connected to 127.0.0.1:" + port + ": is the server running?");
    auto lines = splitLines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    // Each link gives up after ENet's own timeout: either bot may be first.
    std::sort(lines.begin() + 1, lines.begin() + 3);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(lines[static_cast<size_t>(i)], "[Bot" + std::to_string(i) + "] no connection to 127.0.0.1:" + port +
                                                     " - is kel_server running on this port?");
    }
    EXPECT_EQ(lines[3], "kel_bot finished");
}

// A run that ends before ENet gives its attempts up has no failed connection
// to count, and connected no more than the long one above.
TEST(Fleet, NoServerInARunShorterThanTheConnectTimeoutStillSaysNoBotConnected) {
    const std::string port = std::to_string(freeUdpPort());
    const RunResult r = runBot({"--port", port, "--count", "2", "--seconds", "1", "--summary"});
    EXPECT_EQ(r.exitCode, 0);
    const std::vector<std::string> err = splitLines(r.err);
    ASSERT_GE(err.size(), 3u) << r.err;
    EXPECT_EQ(err[0], "no bot connected to 127.0.0.1:" + port + ": is the server running?");
    EXPECT_NE(r.err.find("\n  bots at the end: 2 connecting"), std::string::npos) << r.err;
    EXPECT_EQ(splitLines(r.out).size(), 2u) << r.out;  // the banner and kel_bot finished
}

}  // namespace
}  // namespace kel::test
