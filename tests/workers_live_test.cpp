// One run over several processes: --workers N, and --coordinate with shards that --join it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "fleet/shard_tie.h"
#include "platform/clock.h"
#include "platform/message_channel.h"
#include "protocol/catalogue.h"
#include "protocol/messages/handshake_messages.h"
#include "protocol/version.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

using nlohmann::json;

std::string banner(int bots, const std::string& port, int seconds) {
    return "kel_bot 0.1.87-alpha: " + std::to_string(bots) + " bot(s) -> 127.0.0.1:" + port + ", " +
           std::to_string(seconds) + " s (--help = options)";
}

size_t countOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

std::map<std::string, int> hellosByName(const LiveServer& live) {
    std::map<std::string, int> hellos;
    for (const auto& e : live.received(msg::Hello)) ++hellos[decode<Hello>(e.bytes).playerName];
    return hellos;
}

// The worker processes a coordinator started, once it has them all.
std::vector<int> childrenOf(int pid, size_t expected) {
    std::vector<int> children;
    for (int tries = 0; tries < 500 && children.size() < expected; ++tries) {
        children.clear();
        std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        for (int child = 0; in >> child;) children.push_back(child);
        if (children.size() < expected) sleepMs(10);
    }
    return children;
}

json readJson(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

TEST(Workers, TwoWorkersRunTheBotsOfOneFleetWithOneBannerOneSummaryAndOneExitCode) {
    LiveServer live;
    const RunResult r = runBot({"--port", live.port(), "--workers", "2", "--count", "200", "--seconds", "3", "--summary",
                                "--stats", "1"}, 30000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> out = splitLines(r.out);
    EXPECT_EQ(out.front(), banner(200, live.port(), 3));
    EXPECT_EQ(out.back(), "kel_bot finished");
    EXPECT_EQ(countOf(out, "kel_bot finished"), 1u);
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const std::string& l) { return l.rfind("kel_bot 0.1", 0) == 0; }), 1);
    const std::map<std::string, int> hellos = hellosByName(live);
    ASSERT_EQ(hellos.size(), 200u);
    for (int i = 1; i <= 200; ++i) EXPECT_EQ(hellos.at("Bot" + std::to_string(i)), 1) << i;
    // Every bot's welcome line reached standard output whole.
    for (int i = 1; i <= 200; ++i) {
        const std::string start = "[Bot" + std::to_string(i) + "] welcome: id ";
        EXPECT_EQ(std::count_if(out.begin(), out.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }), 1) << i;
    }
    const std::vector<std::string> err = splitLines(r.err);
    EXPECT_EQ(std::count_if(err.begin(), err.end(), [](const std::string& l) { return l.rfind("kel_bot summary: ", 0) == 0; }), 1);
    EXPECT_NE(r.err.find("kel_bot summary: 200 bots, "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("bots that were welcomed 200, entered the world 200"), std::string::npos) << r.err;
    // One status line a second, of the whole fleet.
    const auto status = std::find_if(err.begin(), err.end(), [](const std::string& l) { return l.rfind("kel_bot 1.0 s: ", 0) == 0; });
    ASSERT_NE(status, err.end()) << r.err;
    EXPECT_EQ(std::count_if(err.begin(), err.end(), [](const std::string& l) { return l.rfind("kel_bot 1.", 0) == 0; }), 1) << r.err;
    EXPECT_NE(status->find(", 200 in world, "), std::string::npos) << *status;
    EXPECT_NE(status->find("; rtt p50 "), std::string::npos) << *status;
    ASSERT_EQ(countOf(err, "shards: 2"), 1u) << r.err;
    for (const char* k : {"1/2", "2/2"}) {
        const auto line = std::find_if(err.begin(), err.end(), [&](const std::string& l) {
            return l.rfind(std::string("  shard ") + k + " (worker pid ", 0) == 0;
        });
        ASSERT_NE(line, err.end()) << k << "\n" << r.err;
        EXPECT_NE(line->find("): 100 bots, lateness p99 "), std::string::npos) << *line;
        EXPECT_NE(line->find(" ms, valid, clock offset "), std::string::npos) << *line;
    }
}

// --workers auto takes the cores the run may use (taskset, a container's
// cpuset), not all the machine has: one worker when it may use one core.
TEST(Workers, AutoTakesTheCoresTheRunMayUse) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "this test may use one core only, as auto would take it";
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    LiveServer live;
    // The bot, started now, inherits the narrowed set; the test has its own back after.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const RunResult r = runBot({"--port", live.port(), "--workers", "auto", "--count", "4", "--seconds", "1", "--summary"},
                               30000);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> err = splitLines(r.err);
    EXPECT_EQ(countOf(err, "shards: 1"), 1u) << r.err;
    EXPECT_NE(r.err.find("  shard 1/1 (worker pid "), std::string::npos) << r.err;
}

TEST(Workers, AKilledWorkerIsNamedWithItsBotsAndTheRunEndsNotValid) {
    LiveServer live;
    BotProcess run({"--port", live.port(), "--workers", "2", "--count", "20", "--seconds", "60", "--summary", "--stats", "1"});
    // Mid-run: once the fleet's first status line is out.
    for (const uint64_t end = nowMs() + 20000; run.errors().find("kel_bot 1.0 s: ") == std::string::npos && nowMs() < end;) {
        sleepMs(20);
    }
    ASSERT_NE(run.errors().find("kel_bot 1.0 s: "), std::string::npos) << run.errors();
    const std::vector<int> workers = childrenOf(run.pid(), 2);
    ASSERT_EQ(workers.size(), 2u);
    ASSERT_EQ(kill(workers[1], SIGKILL), 0);
    ASSERT_EQ(run.wait(20000), 4) << run.errors();
    const std::string err = run.errors();
    const std::string pid = std::to_string(workers[1]);
    // Shards are numbered as they became ready: either slice may be the killed worker's.
    const bool first = err.find("kel_bot: shard 1/2 (worker pid " + pid + ") lost at ") != std::string::npos;
    const std::string name = std::string("shard ") + (first ? "1/2" : "2/2") + " (worker pid " + pid + ")";
    const std::string bots = first ? "its 10 bots (Bot1 to Bot10) counted lost" : "its 10 bots (Bot11 to Bot20) counted lost";
    EXPECT_NE(err.find("kel_bot: " + name + " lost at "), std::string::npos) << err;
    EXPECT_NE(err.find(" (ended before its run did): " + bots), std::string::npos) << err;
    const std::vector<std::string> lines = splitLines(err);
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind("  " + name, 0) == 0; });
    ASSERT_NE(line, lines.end()) << err;
    EXPECT_NE(line->find("): 10 bots, lateness p99 "), std::string::npos) << *line;
    EXPECT_NE(line->find(", not valid, "), std::string::npos) << *line;
    EXPECT_TRUE(line->ends_with(", lost")) << *line;
    EXPECT_NE(err.find("kel_bot summary: 20 bots"), std::string::npos) << err;
    EXPECT_NE(run.errors().find("kel_bot: the coordinator stops the run: " + name + " was lost"), std::string::npos);
}

TEST(Workers, WithKeepGoingTheOtherWorkerRunsOnAndTheRunDoesNotFail) {
    LiveServer live;
    BotProcess run({"--port", live.port(), "--workers", "2", "--count", "20", "--seconds", "4", "--summary",
                    "--keep-going"});
    ASSERT_TRUE(run.waitForOutput("[Bot20] welcome", 20000)) << run.errors();
    const std::vector<int> workers = childrenOf(run.pid(), 2);
    ASSERT_EQ(workers.size(), 2u);
    ASSERT_EQ(kill(workers[0], SIGKILL), 0);
    ASSERT_EQ(run.wait(20000), 0) << run.errors();
    const std::string err = run.errors();
    EXPECT_NE(err.find("(worker pid " + std::to_string(workers[0]) + ") lost at "), std::string::npos) << err;
    EXPECT_EQ(err.find("the coordinator stops the run"), std::string::npos) << err;
    EXPECT_NE(err.find("kel_bot summary: 20 bots, 4."), std::string::npos) << err;
}

TEST(Workers, TheRunsFiguresAreTheMergeOfTheWorkersOwnFiles) {
    LiveServer live;
    TempFolder folder;
    const std::string run = folder.path + "/run.json", merged = folder.path + "/merged.json";
    const RunResult r = runBot({"--port", live.port(), "--workers", "2", "--count", "30", "--seconds", "2",
                                "--summary-json", run}, 30000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string one = folder.path + "/run.shard-1.json", two = folder.path + "/run.shard-2.json";
    const RunResult m = runBot({"--merge", merged, one, two});
    ASSERT_EQ(m.exitCode, 0) << m.err;
    json coordinated = readJson(run), added = readJson(merged);
    ASSERT_EQ(coordinated.at("shards").size(), 2u);
    EXPECT_EQ(coordinated.at("bots"), 30);
    // What ran differs (the coordinator's command line against the shards'); the figures do not.
    for (json* j : {&coordinated, &added}) {
        j->erase("setup");
        j->erase("shards");
    }
    EXPECT_EQ(coordinated, added) << coordinated.dump(1).substr(0, 2000);
}

TEST(Workers, AFleetWideThresholdStopsEveryWorkerAtTheBreakingPoint) {
    LiveServer live;
    const uint64_t start = nowMs();
    const RunResult r = runBot({"--port", live.port(), "--workers", "2", "--count", "20", "--seconds", "60",
                                "--threshold", "connect_p99<=0ms", "--stop-on-fail", "--summary"}, 40000);
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_LT(nowMs() - start, 30000u) << r.err;
    EXPECT_NE(r.err.find("kel_bot: breaking point: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kel_bot: the coordinator stops the run: the fleet's breaking point: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kel_bot: threshold failed: connect_p99<=0ms"), std::string::npos) << r.err;
}

TEST(Workers, APlanEventFiresOnEveryWorkerAtOneMoment) {
    constexpr const char* kPlan = R"(
[[persona]]
name = "Walker"
[[stage]]
target = 4
over = "0s"
[[stage]]
target = 4
over = "3s"
[[event]]
at = "1500ms"
drop_link = "100%"
back_after = "0s"
)";
    LiveServer live;
    TempFile plan(kPlan);
    const RunResult r = runBot({"--port", live.port(), "--workers", "2", "--plan", plan.path(), "--summary"}, 30000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Each bot's second Hello is its reconnect after the drop; shard 1 runs
    // the odd bots, shard 2 the even ones.
    std::map<std::string, std::vector<uint64_t>> hellos;
    for (const auto& e : live.received(msg::Hello)) hellos[decode<Hello>(e.bytes).playerName].push_back(e.ms);
    ASSERT_EQ(hellos.size(), 4u) << r.err;
    uint64_t first[2] = {UINT64_MAX, UINT64_MAX};
    for (int i = 1; i <= 4; ++i) {
        const std::vector<uint64_t>& ms = hellos["Walker" + std::to_string(i)];
        ASSERT_EQ(ms.size(), 2u) << i << "\n" << r.out;
        first[i % 2] = std::min(first[i % 2], ms[1]);
    }
    const uint64_t apart = first[0] > first[1] ? first[0] - first[1] : first[1] - first[0];
    EXPECT_LE(apart, 50u);
}

TEST(Workers, RunsOverSeveralProcessesThatCannotBeAreCommandLineErrors) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--coordinate", "127.0.0.1:5"}, "--coordinate needs --expect N, the shards to wait for"},
        {{"--expect", "2"}, "--expect is for --coordinate"},
        {{"--workers", "2", "--coordinate", "127.0.0.1:5", "--expect", "2"},
         "--workers and --coordinate each run the shards: give one"},
        {{"--workers", "0"}, "--workers needs a number of worker processes from 1 to 1024, or auto, got \"0\""},
        {{"--workers", "2", "--web", "127.0.0.1:0"},
         "--web is not served by a run over several processes: --metrics and --report give its figures"},
        {{"--keep-going"}, "--keep-going is for --workers and --coordinate"},
        {{"--workers", "2", "--shard", "1/2"}, "--shard: the coordinator shares the fleet out itself"},
        {{"--join", "127.0.0.1:5", "--workers", "2"},
         "--join runs a shard of another coordinator's run: not with --workers or --coordinate"},
    };
    for (const auto& [args, error] : cases) {
        const RunResult r = runBot(args);
        EXPECT_EQ(r.exitCode, 2) << args[0];
        EXPECT_EQ(r.err, "kel_bot: " + error + "\n");
    }
}

// The coordinator over the network (loopback here), and the faults of the table.
struct Coordinated {
    std::string address;
    LiveServer live;
    Coordinated() : address("127.0.0.1:" + std::to_string(freeUdpPort())) {}
    std::vector<std::string> coordinator(std::vector<std::string> more) const {
        std::vector<std::string> args{"--coordinate", address, "--port", live.port()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

TEST(Coordinate, ShardsJoinStartTogetherAndOneComingLateIsRefused) {
    Coordinated c;
    BotProcess coordinator(c.coordinator({"--expect", "2", "--count", "20", "--seconds", "3", "--summary"}));
    BotProcess one({"--join", c.address}), two({"--join", c.address});
    ASSERT_TRUE(coordinator.waitForOutput("20 bot(s)", 20000)) << coordinator.errors();
    const RunResult late = runBot({"--join", c.address});
    EXPECT_EQ(late.exitCode, 2);
    EXPECT_NE(late.err.find("kel_bot: the coordinator at " + c.address +
                            " refused this shard: the run started "), std::string::npos) << late.err;
    EXPECT_NE(late.err.find(" s ago and takes no shards after its start"), std::string::npos) << late.err;
    ASSERT_EQ(coordinator.wait(30000), 0) << coordinator.errors();
    EXPECT_EQ(one.wait(10000), 0) << one.errors();
    EXPECT_EQ(two.wait(10000), 0) << two.errors();
    EXPECT_EQ(hellosByName(c.live).size(), 20u);
    EXPECT_NE(coordinator.errors().find("kel_bot summary: 20 bots"), std::string::npos) << coordinator.errors();
    // A shard that is not a worker prints its own banner, for the slice it runs.
    EXPECT_EQ(splitLines(one.output()).front(), banner(10, c.live.port(), 3));
}

TEST(Coordinate, AShardWhoseClockIsOffBySecondsStartsWithTheOthers) {
    Coordinated c;
    BotProcess coordinator(c.coordinator({"--expect", "2", "--count", "2", "--seconds", "2", "--summary"}));
    BotProcess one({"--join", c.address});
    setenv("KEL_BOT_TEST_CLOCK_OFFSET_MS", "-7000", 1);
    BotProcess two({"--join", c.address});
    unsetenv("KEL_BOT_TEST_CLOCK_OFFSET_MS");
    ASSERT_EQ(coordinator.wait(30000), 0) << coordinator.errors();
    ASSERT_EQ(two.wait(10000), 0) << two.errors();
    const std::string err = coordinator.errors();
    // The lines of the shards: one measured 0, the other 7 s behind.
    std::vector<long long> offsets;
    for (const std::string& line : splitLines(err)) {
        const size_t at = line.find(", clock offset ");
        if (at != std::string::npos) offsets.push_back(std::stoll(line.substr(at + 15)));
    }
    ASSERT_EQ(offsets.size(), 2u) << err;
    std::sort(offsets.begin(), offsets.end());
    EXPECT_LE(std::llabs(offsets[0] + 7000), 5) << err;
    EXPECT_LE(std::llabs(offsets[1]), 5) << err;
    // The first connects of the two shards' bots came within 50 ms of each other.
    std::vector<uint64_t> connects;
    for (const auto& e : c.live.received(msg::Hello)) connects.push_back(e.ms);
    ASSERT_EQ(connects.size(), 2u);
    const uint64_t apart = connects[0] > connects[1] ? connects[0] - connects[1] : connects[1] - connects[0];
    EXPECT_LE(apart, 50u);
}

TEST(Coordinate, AShardThatNeverJoinsEndsTheWaitWithAClearError) {
    Coordinated c;
    BotProcess one({"--join", c.address});
    const RunResult r = runBot(c.coordinator({"--expect", "2", "--join-wait", "1", "--count", "4"}), 20000);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "kel_bot: --expect: 1 of 2 shards joined within 1 s (--join-wait); no run\n");
    EXPECT_EQ(one.wait(10000), 2);
    EXPECT_NE(one.errors().find("stopped the run: the run did not start: not every shard joined"), std::string::npos)
        << one.errors();
}

TEST(Coordinate, ShardsOfAKilledCoordinatorStopPolitelyAndKeepTheirFigures) {
    Coordinated c;
    TempFolder folder;
    BotProcess coordinator(c.coordinator({"--expect", "2", "--count", "4", "--seconds", "60"}));
    BotProcess one({"--join", c.address, "--summary-json", folder.path + "/1.json"});
    BotProcess two({"--join", c.address, "--summary-json", folder.path + "/2.json"});
    ASSERT_TRUE(one.waitForOutput("] welcome", 20000)) << one.errors();
    coordinator.interrupt(SIGKILL);
    for (BotProcess* shard : {&one, &two}) {
        EXPECT_EQ(shard->wait(20000), 1) << shard->errors();
        EXPECT_NE(shard->errors().find("kel_bot: the coordinator at " + c.address + " is gone; this shard stops"),
                  std::string::npos) << shard->errors();
    }
    for (const char* file : {"/1.json", "/2.json"}) {
        const RunSummary figures = readFigures(folder.path + file);
        EXPECT_TRUE(figures.complete) << file;
        EXPECT_EQ(figures.fleet.bots, 2u) << file;
    }
    // Every bot said goodbye.
    EXPECT_EQ(c.live.received(msg::Hello).size(), 4u);
}

// What the coordinator at the address answers a peer that sends it these
// messages once its link is up; nullopt if it answers nothing within 10 s.
std::optional<json> answerTo(const std::string& address, const std::vector<std::string>& messages) {
    std::string error, host = "127.0.0.1";
    const uint16_t port = static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    std::unique_ptr<MessageChannel> channel;
    for (const uint64_t end = nowMs() + 10000; nowMs() < end;) {
        if (!channel) channel = MessageChannel::connect(host, port, error);
        if (!channel) {
            ADD_FAILURE() << error;
            return std::nullopt;
        }
        for (const MessageChannel::Event& e : channel->service(10)) {
            if (e.kind == MessageChannel::Event::Kind::Connected) {
                for (const std::string& m : messages) channel->send(0, m);
            } else if (e.kind == MessageChannel::Event::Kind::Message) {
                return json::parse(e.text);
            } else {
                channel.reset();
                break;
            }
        }
    }
    return std::nullopt;
}

TEST(Coordinate, AShardOfAnotherVersionIsRefused) {
    Coordinated c;
    BotProcess coordinator(c.coordinator({"--expect", "1", "--join-wait", "5", "--count", "1"}));
    const std::optional<json> answer =
        answerTo(c.address, {json{{"type", shard_message::kJoin}, {"version", "0.0.1"}}.dump()});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value("type", ""), "refused");
    EXPECT_EQ(answer->value("why", ""), "it runs kel_bot 0.0.1, the coordinator kel_bot 0.1.87-alpha");
    EXPECT_EQ(coordinator.wait(20000), 2);
    EXPECT_NE(coordinator.errors().find("kel_bot: refused the shard at 127.0.0.1:"), std::string::npos);
}

// Messages of other shapes (from anyone who reaches the coordinator's port)
// are passed over with a line each; the coordinator goes on and answers the
// next join as ever.
TEST(Coordinate, MessagesOfAnotherShapeArePassedOver) {
    Coordinated c;
    BotProcess coordinator(c.coordinator({"--expect", "1", "--join-wait", "5", "--count", "1"}));
    const std::vector<std::string> odd = {
        R"({"type":5})",
        R"({"type":"join","version":7})",
        json{{"type", shard_message::kJoin}, {"version", KEL_VERSION}, {"pid", "one"}}.dump(),
        "[1,2]",
        "not json",
    };
    std::vector<std::string> messages = odd;
    messages.push_back(json{{"type", shard_message::kJoin}, {"version", "0.0.2"}}.dump());
    const std::optional<json> answer = answerTo(c.address, messages);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value("why", ""), "it runs kel_bot 0.0.2, the coordinator kel_bot 0.1.87-alpha");
    EXPECT_EQ(coordinator.wait(20000), 2);
    const std::vector<std::string> err = splitLines(coordinator.errors());
    EXPECT_EQ(std::count_if(err.begin(), err.end(),
                            [](const std::string& l) { return l.rfind("kel_bot: passed over a message from 127.0.0.1:", 0) == 0; }),
              3)
        << coordinator.errors();
}

}  // namespace
}  // namespace kel::test
