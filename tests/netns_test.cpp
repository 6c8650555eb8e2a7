// kel_bot and the stand-in on hosts of the test's own: network namespaces on
// one bridge, as machines on one network would be. They need root and the
// ip command (iproute2); without them the tests skip and say why. The
// stand-in's --log-times, whose times they read, is tried on loopback too.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support.h"

namespace kel::test {
namespace {

// Every namespace of these tests is named kelnsPID-HOST, so that tests running
// at once never share one and those of a test that died can be told apart.
const std::string kPrefix = "kelns";
// The hosts' network, which exists only inside the test's own namespaces.
const std::string kSubnet = "10.231.0.";
constexpr int kIpWaitMs = 10000;

std::string ipCommand() {
    for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        const std::string path = std::string(folder) + "/ip";
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

struct IpResult {
    int code = -1;
    std::string out, err;
};

IpResult ip(const std::vector<std::string>& args) {
    BotProcess run(args, {0, 0}, ipCommand());
    IpResult r;
    r.code = run.wait(kIpWaitMs);
    r.out = run.output();
    r.err = run.errors();
    return r;
}

// Namespaces left by a test that was killed before it could remove them (a
// time-out, a crash): its process is gone.
void removeLeftovers() {
    const std::regex ours("^" + kPrefix + "([0-9]+)-[a-z0-9]+");
    for (const std::string& line : splitLines(ip({"netns", "list"}).out)) {
        std::smatch m;
        if (!std::regex_search(line, m, ours)) continue;
        const pid_t owner = static_cast<pid_t>(std::stol(m[1]));
        if (kill(owner, 0) != 0 && errno == ESRCH) ip({"netns", "del", m[0]});
    }
}

// Why namespaces cannot be made here, or "" when they can.
std::string unavailable() {
    if (geteuid() != 0) return "making network namespaces needs root";
    if (ipCommand().empty()) return "no ip command (Debian's iproute2; bash scripts/setup.sh --test installs it)";
    return "";
}

// Hosts in namespaces of their own, each with one veth link to a bridge in a
// hub namespace and the address 10.231.0.N (N from 1, in the order given).
// Everything is removed with the object, when a test fails too.
class TestNetwork {
public:
    explicit TestNetwork(const std::vector<std::string>& hosts) {
        removeLeftovers();
        const std::string hub = name("hub");
        if (!make(hub) || !step({"-n", hub, "link", "add", "br0", "type", "bridge"}) ||
            !step({"-n", hub, "link", "set", "br0", "up"})) {
            return;
        }
        for (size_t i = 0; i < hosts.size(); ++i) {
            const std::string ns = name(hosts[i]), port = "p" + std::to_string(i + 1);
            addresses_[hosts[i]] = kSubnet + std::to_string(i + 1);
            if (!make(ns) || !step({"-n", hub, "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", ns}) ||
                !step({"-n", hub, "link", "set", port, "master", "br0", "up"}) ||
                !step({"-n", ns, "addr", "add", addresses_[hosts[i]] + "/24", "dev", "eth0"}) ||
                !step({"-n", ns, "link", "set", "eth0", "up"})) {
                return;
            }
        }
        ready_ = true;
    }
    ~TestNetwork() {
        // The hub last: it holds the bridge that links the others.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) ip({"netns", "del", *it});
    }
    TestNetwork(const TestNetwork&) = delete;
    TestNetwork& operator=(const TestNetwork&) = delete;

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    const std::string& address(const std::string& host) { return addresses_.at(host); }
    // A program run in a host's namespace: ip netns exec puts it there and
    // becomes it, so the process is the program's own.
    std::unique_ptr<BotProcess> run(const std::string& host, const std::vector<std::string>& args,
                                    const std::string& binary = KEL_BOT_BINARY) {
        std::vector<std::string> all = {"netns", "exec", name(host), binary};
        all.insert(all.end(), args.begin(), args.end());
        return std::make_unique<BotProcess>(all, std::pair<uint64_t, uint64_t>{0, 0}, ipCommand());
    }

private:
    static std::string name(const std::string& host) { return kPrefix + std::to_string(getpid()) + "-" + host; }
    bool make(const std::string& ns) {
        if (!step({"netns", "add", ns})) return false;
        made_.push_back(ns);
        return step({"-n", ns, "link", "set", "lo", "up"});
    }
    bool step(const std::vector<std::string>& args) {
        const IpResult r = ip(args);
        if (r.code == 0) return true;
        error_ = "ip";
        for (const auto& a : args) error_ += " " + a;
        error_ += ": exit code " + std::to_string(r.code) + ": " + r.err;
        return false;
    }

    std::vector<std::string> made_;
    std::map<std::string, std::string> addresses_;
    bool ready_ = false;
    std::string error_;
};

#define SKIP_WITHOUT_NAMESPACES()                                \
    do {                                                         \
        if (const std::string why = unavailable(); !why.empty()) \
            GTEST_SKIP() << why;                                 \
    } while (0)

// The stand-in in one namespace, as a user starts it there with --log-times.
std::unique_ptr<BotProcess> startStandIn(TestNetwork& net, const std::string& host) {
    auto server = net.run(host, {"--host", net.address(host), "--log-times"}, KEL_TESTSERVER_BINARY);
    EXPECT_TRUE(server->waitForOutput("kel_testserver listening on " + net.address(host) + ":28970\n", 10000))
        << server->output() << server->errors();
    return server;
}

// The stand-in's Welcome lines (--log-times) by bot, without their time stamps.
struct Welcome {
    std::string line;
    int64_t ms = 0;  // the time stamp, in ms since 1970
};
std::multimap<std::string, Welcome> welcomes(const std::string& log) {
    const std::regex stamped(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{3})Z ((\S+) welcomed.*)$)");
    std::multimap<std::string, Welcome> found;
    for (const std::string& line : splitLines(log)) {
        std::smatch m;
        if (!std::regex_match(line, m, stamped)) continue;
        tm utc{};
        utc.tm_year = std::stoi(m[1]) - 1900;
        utc.tm_mon = std::stoi(m[2]) - 1;
        utc.tm_mday = std::stoi(m[3]);
        utc.tm_hour = std::stoi(m[4]);
        utc.tm_min = std::stoi(m[5]);
        utc.tm_sec = std::stoi(m[6]);
        found.emplace(m[9], Welcome{m[8], static_cast<int64_t>(timegm(&utc)) * 1000 + std::stoll(m[7])});
    }
    return found;
}

TEST(NetNamespaces, BotsInOneNamespaceReachTheStandInInAnother) {
    SKIP_WITHOUT_NAMESPACES();
    TestNetwork net({"server", "bots"});
    ASSERT_TRUE(net.ready()) << net.error();
    auto server = startStandIn(net, "server");
    auto bots = net.run("bots", {"--host", net.address("server"), "--count", "3", "--seconds", "2"});
    EXPECT_EQ(bots->wait(30000), 0) << bots->output() << bots->errors();
    server->interrupt();
    EXPECT_EQ(server->wait(10000), 0) << server->errors();

    // Each bot was welcomed once, from the bots' host.
    const auto seen = welcomes(server->output());
    ASSERT_EQ(seen.size(), 3u) << server->output();
    std::vector<std::string> players;
    const std::regex line(R"((Bot[123]) welcomed: player ([123]) from 10\.231\.0\.2:\d+)");
    for (const auto& [bot, welcome] : seen) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(welcome.line, m, line)) << welcome.line;
        players.push_back(m[2]);
        EXPECT_EQ(seen.count(bot), 1u) << bot;
    }
    std::sort(players.begin(), players.end());
    EXPECT_EQ(players, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(bots->output().find("\nkel_bot finished\n") != std::string::npos) << bots->output();
}

// The stand-in's --log-times on loopback, as a user meets it without root:
// every log line stamped, each Welcome logged, and a bot's return to its slot
// after a lost link logged as that.
TEST(StandInLogTimes, StampsTheLogAndNamesEachWelcomeAndReturn) {
    const std::string port = std::to_string(freeUdpPort());
    BotProcess server({"--port", port, "--log-times"}, {0, 0}, KEL_TESTSERVER_BINARY);
    ASSERT_TRUE(server.waitForOutput("kel_testserver listening on 127.0.0.1:" + port + "\n", 10000)) << server.errors();
    BotProcess bot({"--port", port, "--count", "1", "--chat", "hello", "--drop-link", "1:1", "--seconds", "3"});
    EXPECT_EQ(bot.wait(20000), 0) << bot.output() << bot.errors();
    server.interrupt();
    EXPECT_EQ(server.wait(10000), 0) << server.errors();

    const auto lines = splitLines(server.output());
    ASSERT_GE(lines.size(), 2u) << server.output();
    EXPECT_EQ(lines.front(), "kel_testserver listening on 127.0.0.1:" + port);
    EXPECT_EQ(lines.back(), "kel_testserver stopped");
    const auto seen = welcomes(server.output());
    ASSERT_EQ(seen.size(), 2u) << server.output();
    const std::regex first(R"(Bot welcomed: player 1 from 127\.0\.0\.1:\d+)");
    const std::regex back(R"(Bot welcomed back: player 1 from 127\.0\.0\.1:\d+)");
    const auto [welcome, ret] = std::pair{seen.begin()->second, std::next(seen.begin())->second};
    EXPECT_TRUE(std::regex_match(welcome.line, first)) << welcome.line;
    EXPECT_TRUE(std::regex_match(ret.line, back)) << ret.line;
    // The link was lost after the world was entered, and back a second later.
    EXPECT_GE(ret.ms - welcome.ms, 1000) << server.output();
    // Every line between the first and the last is stamped: the Welcomes and what the bot did.
    const std::regex stamped(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z \S.*)");
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind("kel_testserver: ", 0) != 0) {
            EXPECT_TRUE(std::regex_match(lines[i], stamped)) << lines[i];
        }
    }
    EXPECT_NE(server.output().find("Z Bot says 'hello'\n"), std::string::npos) << server.output();
}

// Two shards, each in a namespace of its own, joined to a coordinator in a
// third, against the stand-in in a fourth; the second shard's clock is off by
// the case's milliseconds. Every bot loses its link at the plan's second 3 and
// comes back 1 s later: the stand-in's times of those returns show when the
// event fired on each shard.
class CoordinatedRun : public ::testing::TestWithParam<int> {};

TEST_P(CoordinatedRun, OneSummaryAndThePlansDropLinkOnBothShardsWithin50Ms) {
    SKIP_WITHOUT_NAMESPACES();
    const int offsetMs = GetParam();
    const TempFile plan("seconds = 6\ncount = 10\n[[event]]\nat = \"3s\"\ndrop_link = \"100%\"\nback_after = \"1s\"\n");
    TestNetwork net({"server", "coordinator", "shard1", "shard2"});
    ASSERT_TRUE(net.ready()) << net.error();
    auto server = startStandIn(net, "server");
    const std::string at = net.address("coordinator") + ":28980";
    auto coordinator = net.run("coordinator", {"--coordinate", at, "--expect", "2", "--join-wait", "30", "--host",
                                               net.address("server"), "--plan", plan.path(), "--summary"});
    auto first = net.run("shard1", {"--join", at});
    auto second = net.run("shard2", {"KEL_BOT_TEST_CLOCK_OFFSET_MS=" + std::to_string(offsetMs), KEL_BOT_BINARY,
                                     "--join", at},
                          "/usr/bin/env");
    EXPECT_EQ(coordinator->wait(60000), 0) << coordinator->output() << coordinator->errors();
    EXPECT_EQ(first->wait(10000), 0) << first->errors();
    EXPECT_EQ(second->wait(10000), 0) << second->errors();
    server->interrupt();
    EXPECT_EQ(server->wait(10000), 0) << server->errors();

    // One summary, of the whole fleet, with a line for each shard.
    const std::string out = coordinator->errors();
    const auto lines = splitLines(out);
    const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    const std::regex summaryLine(R"(kel_bot summary: (\d+) bots, \d+\.\d s)");
    std::vector<std::string> summaries;
    for (const std::string& line : lines) {
        std::smatch m;
        if (std::regex_match(line, m, summaryLine)) summaries.push_back(m[1]);
    }
    EXPECT_EQ(summaries, std::vector<std::string>{"10"}) << out;
    EXPECT_TRUE(has("  links: 0 failed to connect, 0 ended by the server, 0 timed out, 10 dropped, 10 reconnected")) << out;
    EXPECT_TRUE(has("shards: 2")) << out;
    const std::regex shardLine(R"(  shard ([12])/2 \(10\.231\.0\.([34]):\d+\): 5 bots, lateness p99 \d+ ms, valid, )"
                               R"(clock offset ([+-]\d+) ms, round trip (\d+) ms)");
    std::map<std::string, std::pair<int64_t, int64_t>> offsets;  // offset and round trip, by address
    for (const std::string& line : lines) {
        std::smatch m;
        if (std::regex_match(line, m, shardLine)) offsets[kSubnet + m[2].str()] = {std::stoll(m[3]), std::stoll(m[4])};
    }
    ASSERT_EQ(offsets.size(), 2u) << out;
    // The offset measured at joining: within half the round trip it was
    // measured over, and the coordinator's 10 ms slices of waiting for messages
    // (it may read its clock for an answer up to one slice early).
    constexpr int64_t kSliceMs = 10;
    for (const auto& [host, skew] : {std::pair{net.address("shard1"), 0}, std::pair{net.address("shard2"), offsetMs}}) {
        const auto [measured, roundTrip] = offsets[host];
        EXPECT_LE(std::abs(measured - skew), roundTrip / 2 + kSliceMs + 1) << host << "\n" << out;
    }

    // Each bot was welcomed once from its shard's host and came back to its
    // own slot once, from the same host.
    const auto seen = welcomes(server->output());
    const std::regex welcome(R"(Bot(\d+) welcomed( back)?: player (\d+) from (10\.231\.0\.\d+):\d+)");
    std::map<std::string, std::vector<int64_t>> returns;  // the times of the returns, by shard host
    std::map<std::string, std::string> hostOf, playerOf;
    for (const auto& [bot, w] : seen) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(w.line, m, welcome)) << w.line;
        if (m[2].matched) {
            returns[m[4]].push_back(w.ms);
            EXPECT_EQ(playerOf[bot], m[3].str()) << w.line;
            EXPECT_EQ(hostOf[bot], m[4].str()) << w.line;
        } else {
            playerOf[bot] = m[3];
            hostOf[bot] = m[4];
        }
    }
    EXPECT_EQ(seen.size(), 20u) << server->output();
    EXPECT_EQ(playerOf.size(), 10u) << server->output();
    ASSERT_EQ(returns.size(), 2u) << server->output();
    for (auto& [host, times] : returns) {
        EXPECT_EQ(times.size(), 5u) << host;
        std::sort(times.begin(), times.end());
    }
    const int64_t spread = std::abs(returns[net.address("shard1")].front() - returns[net.address("shard2")].front());
    RecordProperty("dropLinkSpreadMs", static_cast<int>(spread));
    std::printf("drop_link fired on the two shards %lld ms apart\n", static_cast<long long>(spread));
    EXPECT_LE(spread, 50) << server->output();
}

// In step, 4 s ahead and 4 s behind the coordinator's clock.
INSTANTIATE_TEST_SUITE_P(ClockOffsets, CoordinatedRun, ::testing::Values(0, 4000, -4000));

}  // namespace
}  // namespace kel::test
