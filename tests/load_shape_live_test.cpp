// Shaped runs against the stand-in server, as a user runs them: personas,
// stages, arrivals, leaving, events, shards and the breaking point.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "protocol/catalogue.h"
#include "stats/summary_json.h"
#include "tests/fixtures.h"
#include "tests/support.h"
#include "world/handshake_messages.h"

namespace kel::test {
namespace {

// The names in lines "[NAME] <what>", in order.
std::vector<std::string> namesOf(const std::string& out, const std::string& what) {
    std::vector<std::string> names;
    for (const std::string& line : splitLines(out)) {
        const size_t close = line.find("] ");
        if (line.rfind('[', 0) == 0 && close != std::string::npos && line.compare(close + 2, what.size(), what) == 0) {
            names.push_back(line.substr(1, close - 1));
        }
    }
    return names;
}

// The names the server heard a Hello from, each as often as it came.
std::multiset<std::string> helloNames(const LiveServer& live) {
    std::multiset<std::string> names;
    for (const auto& e : live.received(msg::Hello)) names.insert(decode<Hello>(e.bytes).playerName);
    return names;
}

// Every client's first and last event at the server: connect and disconnect.
struct Stay {
    uint64_t connectMs = 0, disconnectMs = 0;
};
std::map<uint32_t, Stay> staysOf(const LiveServer& live) {
    std::map<uint32_t, Stay> stays;
    for (const testserver::Event& e : live.server.events()) {
        if (e.kind == testserver::Event::Kind::Connect) stays[e.client].connectMs = e.ms;
        if (e.kind == testserver::Event::Kind::Disconnect) stays[e.client].disconnectMs = e.ms;
    }
    return stays;
}

constexpr const char* kMixedPlan = R"(
[[persona]]
name = "Walker"
weight = 2
[[persona]]
name = "Chatter"
weight = 1
options = "--chat hello --chat-at 1"
[[persona]]
name = "Party"
count = 2
[[stage]]
target = 6
over = "2s"
[[stage]]
target = 3
over = "1s"
[[stage]]
target = 3
over = "1s"
)";

TEST(LoadShapes, StagesShareBotsByWeightAndTheLastStartedLeaveFirst) {
    LiveServer live;
    TempFile plan(kMixedPlan), json("");
    const RunResult r = runBot({"--port", live.port(), "--plan", plan.path(), "--summary-json", json.path()}, 30000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(splitLines(r.out).front(), "kel_bot 0.1.87-alpha: 8 bot(s) -> 127.0.0.1:" + live.port() + ", 4 s (--help = options)");

    // Weights 2:1 give six shared bots as walker, chatter, walker, walker, chatter, walker.
    const std::multiset<std::string> expected = {"Party1",  "Party2",  "Walker1",  "Walker2",
                                                 "Walker3", "Walker4", "Chatter1", "Chatter2"};
    EXPECT_EQ(helloNames(live), expected);
    // Down to three: the last started of each persona goes first, as the target falls one by one.
    EXPECT_EQ(namesOf(r.out, "says goodbye and leaves"), (std::vector<std::string>{"Walker4", "Chatter2", "Walker3"}));
    for (const char* name : {"Walker4", "Chatter2", "Walker3"}) {
        const uint32_t id = live.clientId(name);
        const auto stays = staysOf(live);
        EXPECT_NE(stays.at(id).disconnectMs, 0u) << name << " said no goodbye";
    }

    const RunSummary s = readFigures(json.path());
    EXPECT_EQ(s.figures.left, 3u);
    EXPECT_EQ(s.figures.serverDisconnects, 0u);
    // Bots in the run at the end of each stage: the shared ones and the two counted.
    ASSERT_EQ(s.shape.stages.size(), 3u);
    const uint64_t atEnd[] = {8, 5, 5};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(static_cast<double>(s.shape.stages[i].bots), static_cast<double>(atEnd[i]), 1.0) << i;
        EXPECT_EQ(s.shape.stages[i].name, "stage " + std::to_string(i + 1));
    }
    EXPECT_EQ(s.shape.stages[1].left, 3u);
}

// A stage that falls to 0 lets every bot go: the bots at the end are all
// finished, but those that left did so by the run's own shape, so one link
// the server ended is no sign that the server stopped.
TEST(LoadShapes, BotsThatLeftAreNoSignThatTheServerStopped) {
    LiveServer live;
    TempFile json("");
    BotProcess bot({"--port", live.port(), "--stages", "3/0s,3/3s,0/0s,0/1s", "--summary", "--summary-json", json.path()});
    ASSERT_TRUE(live.waitForCount(msg::EnterWorld, 3, 10000));
    live.server.disconnect(live.clientId("Bot1"));
    ASSERT_TRUE(bot.waitForOutput("[Bot1] disconnected\n", 5000)) << bot.output();
    ASSERT_EQ(bot.wait(20000), 0) << bot.errors();
    const std::vector<std::string> err = splitLines(bot.errors());
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err[0].rfind("kel_bot summary: 3 bots, ", 0), 0u) << bot.errors();
    EXPECT_NE(bot.errors().find("\n  bots at the end: 0 connecting, 0 connected, 0 welcomed, 0 in world, 0 link dropped, "
                                "3 finished (2 of them left the run)\n"),
              std::string::npos)
        << bot.errors();
    const RunSummary s = readFigures(json.path());
    EXPECT_EQ(s.fleet.left, 2u);
    EXPECT_EQ(s.figures.left, 2u);
    EXPECT_EQ(s.figures.serverDisconnects, 1u);
}

TEST(LoadShapes, ArrivalsComeAtTheirRateAndStayTheirSessions) {
    LiveServer live;
    TempFile json("");
    const RunResult r = runBot({"--port", live.port(), "--arrival-rate", "20", "--session", "1s-2s", "--seconds", "11",
                                "--summary-json", json.path()},
                               60000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto stays = staysOf(live);
    // The arrivals of the 10 s after the first second: 200, within 10%.
    const uint64_t first = std::min_element(stays.begin(), stays.end(), [](const auto& a, const auto& b) {
                               return a.second.connectMs < b.second.connectMs;
                           })->second.connectMs;
    const size_t inWindow = std::count_if(stays.begin(), stays.end(), [&](const auto& s) {
        return s.second.connectMs >= first + 1000 && s.second.connectMs < first + 11000;
    });
    EXPECT_NEAR(static_cast<double>(inWindow), 200.0, 20.0);
    // Every session that ended before the run did lasted 1 to 2 s, from the
    // server's view, which misses the connect (slow on a loaded machine) and
    // sees the goodbye a little late.
    size_t ended = 0;
    for (const auto& [client, stay] : stays) {
        if (stay.disconnectMs == 0 || stay.disconnectMs > first + 10500) continue;
        ++ended;
        EXPECT_GE(stay.disconnectMs - stay.connectMs, 600u) << client;
        EXPECT_LE(stay.disconnectMs - stay.connectMs, 2600u) << client;
    }
    EXPECT_GT(ended, 150u);
    // No name twice.
    const std::multiset<std::string> names = helloNames(live);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    EXPECT_GE(readFigures(json.path()).figures.left, ended);
}

// A persona's bots have its network; arrivals that come and go reuse slots
// whose last bot was shaped, and each new bot has its own persona's network.
TEST(LoadShapes, EachPersonaHasItsNetwork) {
    LiveServer live;
    TempFile plan(R"(
seconds = 5
[[persona]]
name = "Far"
count = 2
options = "--net delay=100ms"
[[persona]]
name = "Near"
weight = 1
[arrivals]
rate = "10/s"
session = "1s-2s"
)"),
        json("");
    const RunResult r = runBot({"--port", live.port(), "--plan", plan.path(), "--summary", "--summary-json", json.path()},
                               30000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Figures f = readFigures(json.path()).figures;
    ASSERT_EQ(f.networks.size(), 2u) << r.err;
    const NetworkFigures& far = f.networks[0];
    const NetworkFigures& near = f.networks[1];
    EXPECT_EQ(far.name, "delay=100ms");
    EXPECT_EQ(far.bots, 2u);
    EXPECT_NEAR(static_cast<double>(far.rttMs.percentile(0.50)), 200.0, 25.0);
    EXPECT_GE(far.tally.up.waitUsSum, far.tally.up.passed * 100'000);
    EXPECT_EQ(near.name, "none");
    EXPECT_GT(near.bots, 30u) << "the arrivals";
    EXPECT_EQ(near.tally.up.datagrams + near.tally.down.datagrams, 0u);
    EXPECT_LT(near.rttMs.percentile(0.99), 50u) << "loopback, unshaped";
    EXPECT_GT(f.left, 10u) << "slots were freed and reused";
    EXPECT_NE(r.err.find("\n    delay=100ms, 2 bots: round trip p50 "), std::string::npos) << r.err;
}

TEST(LoadShapes, AMaxDropsTheArrivalsBeyondIt) {
    LiveServer live;
    TempFile json("");
    const RunResult r = runBot({"--port", live.port(), "--arrival-rate", "20", "--max-bots", "5", "--seconds", "2",
                                "--summary-json", json.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(helloNames(live).size(), 5u);
    const RunSummary s = readFigures(json.path());
    EXPECT_NEAR(static_cast<double>(s.figures.droppedArrivals), 35.0, 2.0);
}

TEST(LoadShapes, TwoShardsMakeTheNamesAndCountsOfOneProcess) {
    constexpr const char* kPlan = R"(
[[persona]]
name = "Walker"
weight = 3
[[persona]]
name = "Chatter"
weight = 1
[[persona]]
name = "Party"
count = 3
[[stage]]
target = 9
over = "1s"
[[stage]]
target = 9
over = "1s"
)";
    TempFile plan(kPlan);
    LiveServer one, two;
    const RunResult whole = runBot({"--port", one.port(), "--plan", plan.path()}, 30000);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    BotProcess first({"--port", two.port(), "--plan", plan.path(), "--shard", "1/2"});
    BotProcess second({"--port", two.port(), "--plan", plan.path(), "--shard", "2/2"});
    ASSERT_EQ(first.wait(30000), 0) << first.errors();
    ASSERT_EQ(second.wait(30000), 0) << second.errors();
    EXPECT_EQ(helloNames(one).size(), 12u);
    EXPECT_EQ(helloNames(two), helloNames(one));
    // Shard 1 of 2 takes the odd numbers of every persona.
    for (const std::string& name : namesOf(first.output(), "welcome:")) {
        EXPECT_EQ((name.back() - '0') % 2, 1) << name;
    }
}

TEST(LoadShapes, EventsDropLinksJoinAndLeave) {
    constexpr const char* kPlan = R"(
[[persona]]
name = "Walker"
[[stage]]
target = 6
over = "0s"
[[stage]]
target = 6
over = "5s"
[[event]]
at = "1s"
drop_link = "50%"
back_after = "0s-500ms"
[[event]]
at = "2s"
join = 3
stay = "1s"
[[event]]
at = "3500ms"
leave = 2
)";
    LiveServer live;
    TempFile plan(kPlan), json("");
    const RunResult r = runBot({"--port", live.port(), "--plan", plan.path(), "--summary-json", json.path(), "--summary"},
                               30000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The three oldest lose their links and come back with their old slots.
    EXPECT_EQ(namesOf(r.out, "loses the connection"), (std::vector<std::string>{"Walker1", "Walker2", "Walker3"}));
    EXPECT_EQ(namesOf(r.out, "connects again with the resume token").size(), 3u);
    // The joiners leave after their second, then the last two started of the six.
    EXPECT_EQ(namesOf(r.out, "says goodbye and leaves"),
              (std::vector<std::string>{"Walker7", "Walker8", "Walker9", "Walker6", "Walker5"}));
    const RunSummary s = readFigures(json.path());
    ASSERT_EQ(s.shape.events.size(), 3u);
    const EventFigures& drop = s.shape.events[0];
    EXPECT_EQ(drop.text, "drop_link 50%: 3 bots");
    EXPECT_EQ(drop.dropped, 3u);
    ASSERT_TRUE(drop.back95Ms.has_value());
    EXPECT_LT(*drop.back95Ms, 5000u);
    EXPECT_EQ(drop.failedResumes, 0u);
    EXPECT_EQ(s.shape.events[1].text, "join 3 Walker: 3 bots");
    EXPECT_EQ(s.shape.events[2].text, "leave 2: 2 bots");
    EXPECT_NE(r.err.find("  event at 1.0 s: drop_link 50%: 3 bots; 95% back in the world after "), std::string::npos)
        << r.err;
}

// Bots whose links a drop_link took, and that the plan's own leave lets go
// before they are back, are no failed resumes, and 95% of the others are back.
TEST(LoadShapes, BotsThePlanLetGoWhileTheirLinksWereDownAreNoFailedResumes) {
    constexpr const char* kPlan = R"(
[[persona]]
name = "Walker"
[[stage]]
target = 4
over = "0s"
[[stage]]
target = 4
over = "5s"
[[event]]
at = "1s"
drop_link = "100%"
back_after = "2500ms"
[[event]]
at = "2s"
leave = 2
)";
    LiveServer live;
    TempFile plan(kPlan), json("");
    const RunResult r = runBot({"--port", live.port(), "--plan", plan.path(), "--summary-json", json.path(), "--summary"},
                               30000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(namesOf(r.out, "says goodbye and leaves"), (std::vector<std::string>{"Walker4", "Walker3"}));
    EXPECT_EQ(namesOf(r.out, "connects again with the resume token"), (std::vector<std::string>{"Walker1", "Walker2"}));
    const RunSummary s = readFigures(json.path());
    ASSERT_EQ(s.shape.events.size(), 2u);
    const EventFigures& drop = s.shape.events[0];
    EXPECT_EQ(drop.dropped, 4u);
    EXPECT_EQ(drop.failedResumes, 0u);
    EXPECT_EQ(drop.leftWhileOut, 2u);
    ASSERT_TRUE(drop.back95Ms.has_value()) << r.err;
    EXPECT_GE(*drop.back95Ms, 2500u);
    EXPECT_TRUE(std::regex_search(r.err, std::regex("  event at 1\\.0 s: drop_link 100%: 4 bots; 95% back in the world "
                                                    "after [0-9.]+ s \\(2 left the run while out\\); 0 resumes failed\n")))
        << r.err;
}

// Joiners that take turns need the sockets of those alive at once, not of all
// that ever join: the banner and the open-file warning count the same peak.
TEST(LoadShapes, JoinersTakingTurnsCountAsThoseAliveAtOnce) {
    std::string plan = "seconds = 2\n[[persona]]\nname = \"J\"\ncount = 0\n";
    for (int i = 0; i < 10; ++i) {
        plan += "[[event]]\nat = \"" + std::to_string(i * 200) + "ms\"\njoin = 200\nstay = \"100ms\"\n";
    }
    // Never before the run's end: the event does not happen.
    plan += "[[event]]\nat = \"2s\"\njoin = 500\n";
    LiveServer live;
    TempFile file(plan);
    const RunResult r = runBot({"--port", live.port(), "--plan", file.path()}, 30000, {64, 64});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(splitLines(r.out).at(0), "kel_bot 0.1.87-alpha: 200 bot(s) -> 127.0.0.1:" + live.port() +
                                            ", 2 s (--help = options)");
    const std::regex warning(
        "kel_bot: the run's up to 200 bots at once need as many sockets but only 64 file descriptors are allowed "
        "\\(ulimit -n\\); bots beyond [0-9]+ wait for a free one");
    const std::vector<std::string> err = splitLines(r.err);
    EXPECT_EQ(std::count_if(err.begin(), err.end(), [&](const std::string& line) { return std::regex_match(line, warning); }),
              1) << r.err;
}

TEST(LoadShapes, StopOnFailFindsWhereTheServerBreaks) {
    testserver::Options slow;
    slow.answerDelayPerClientMs = 15;  // a Hello waits 15 ms for every bot connected
    LiveServer live(slow);
    TempFile json("");
    const RunResult r = runBot({"--port", live.port(), "--stages", "40/20s", "--stop-on-fail", "--threshold",
                                "hello_p99<=100ms", "--summary-json", json.path()},
                               60000);
    EXPECT_EQ(r.exitCode, 3) << r.err;
    const std::regex line(R"(kel_bot: breaking point: held (\d+) bots in the world; at (\d+) \((\d+) s\) )"
                          R"(hello_p99 reached (\d+) ms \(threshold hello_p99<=100ms\)\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, line)) << r.err;
    // Answers pass 100 ms at about 7 bots; the run ends there, long before its 20 s.
    EXPECT_GT(std::stoi(m[4]), 100);
    EXPECT_LE(std::stoi(m[1]), std::stoi(m[2]));
    EXPECT_LT(std::stoi(m[2]), 40);
    const RunSummary s = readFigures(json.path());
    ASSERT_TRUE(s.shape.breakingPoint.has_value());
    EXPECT_EQ(s.shape.breakingPoint->figure, "hello_p99");
    EXPECT_EQ(s.shape.breakingPoint->threshold, "hello_p99<=100ms");
    EXPECT_LT(s.durationMs, 19000u);
}

// Each example plan runs as its first lines say, against the stand-in server
// they name, cut to a few seconds.
TEST(LoadShapes, TheExamplePlansRun) {
    size_t examples = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KEL_SOURCE_DIR) + "/examples")) {
        if (entry.path().extension() != ".toml") continue;
        ++examples;
        std::ifstream file(entry.path());
        std::string text, serverLine, botLine;
        for (std::string l; std::getline(file, l);) {
            if (l.find("build/kel_testserver") != std::string::npos) serverLine = l;
            if (l.find("build/kel_bot ") != std::string::npos) botLine = l;
        }
        ASSERT_FALSE(botLine.empty()) << entry.path();
        // The words after the program, without the shell's quotes.
        const auto wordsAfter = [](const std::string& line, const std::string& program) {
            std::vector<std::string> words;
            std::istringstream in(line.substr(line.find(program) + program.size()));
            for (std::string w; in >> w;) {
                const size_t close = w.find(')');
                if (close != std::string::npos) {
                    if (close > 0) words.push_back(w.substr(0, close));
                    break;
                }
                if (w.front() == '\'') w = w.substr(1, w.size() - 2);
                words.push_back(w);
            }
            return words;
        };
        const std::string port = std::to_string(freeUdpPort());
        std::vector<std::string> serverArgs = {"--port", port};
        if (!serverLine.empty()) {
            for (const std::string& w : wordsAfter(serverLine, "build/kel_testserver")) serverArgs.push_back(w);
        }
        BotProcess server(serverArgs, {0, 0}, KEL_TESTSERVER_BINARY);
        ASSERT_TRUE(server.waitForOutput("listening on", 20000)) << server.errors();
        std::vector<std::string> args = wordsAfter(botLine, "build/kel_bot");
        for (std::string& a : args) {
            if (a.rfind("examples/", 0) == 0) a = std::string(KEL_SOURCE_DIR) + "/" + a;
        }
        TempFolder out;
        for (std::string& a : args) {
            if (a.find(".json") != std::string::npos || a.find(".html") != std::string::npos) a = out.path + "/" + a;
        }
        for (const char* a : {"--port", port.c_str(), "--seconds", "4"}) args.push_back(a);
        const RunResult r = runBot(args, 60000);
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << entry.path() << ": " << r.err;
        EXPECT_EQ(r.err.find("kel_bot: threshold failed"), r.exitCode == 3 ? r.err.find("kel_bot: threshold failed")
                                                                           : std::string::npos)
            << r.err;
        EXPECT_FALSE(namesOf(r.out, "welcome:").empty()) << entry.path() << ": " << r.out;
    }
    EXPECT_EQ(examples, 3u);
}

}  // namespace
}  // namespace kel::test
