// The bots' networks (--net) and sockets (--io) as a user meets them: the
// real kel_bot against the stand-in server.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "platform/net_conditions.h"
#include "protocol/catalogue.h"
#include "protocol/version.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

const NetworkFigures* networkNamed(const Figures& f, const std::string& name) {
    const auto n = std::find_if(f.networks.begin(), f.networks.end(), [&](const auto& m) { return m.name == name; });
    return n == f.networks.end() ? nullptr : &*n;
}

double percentOf(uint64_t part, uint64_t whole) {
    return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// A tenth of the datagrams lost on the way up, over more than 5,000: the
// server misses a tenth of the PlayerStates, the bots' own count says the
// same, and every reliable message still arrives.
TEST(Network, LossTakesItsShareAndReliableMessagesStillArrive) {
    LiveServer live;
    TempFile json("");
    BotProcess bot({"--port", live.port(), "--count", "25", "--seconds", "13", "--net", "up.loss=10%", "--net-seed",
                    "7", "--summary-json", json.path()});
    ASSERT_EQ(bot.wait(60000), 0) << bot.errors();
    const RunSummary s = readFigures(json.path());
    const Figures& f = s.figures;
    EXPECT_EQ(live.received(msg::Hello).size(), 25u);
    EXPECT_EQ(live.received(msg::EnterWorld).size(), 25u);

    const uint64_t sent = f.sentMessages[msg::PlayerState];
    ASSERT_GT(sent, 5000u);
    uint64_t arrived = 0;
    for (const auto& c : live.server.clients()) arrived += c.playerStates;
    EXPECT_NEAR(percentOf(sent - arrived, sent), 10.0, 1.5) << arrived << " of " << sent;

    const NetworkFigures* net = networkNamed(f, "up.loss=10%");
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->bots, 25u);
    EXPECT_NEAR(percentOf(net->tally.up.dropped, net->tally.up.datagrams), 10.0, 1.5);
    EXPECT_EQ(net->tally.down.dropped, 0u);
    EXPECT_GT(net->tally.down.datagrams, 0u);
}

// 100 ms each way: ENet's round trip and the Welcome's answer time are 200 ms.
TEST(Network, DelayEachWayMakesTheRoundTrip) {
    LiveServer live;
    TempFile json("");
    BotProcess bot({"--port", live.port(), "--count", "2", "--seconds", "12", "--net", "delay=100ms",
                    "--summary-json", json.path()});
    ASSERT_EQ(bot.wait(60000), 0) << bot.errors();
    const Figures f = readFigures(json.path()).figures;
    const NetworkFigures* net = networkNamed(f, "delay=100ms");
    ASSERT_NE(net, nullptr);
    // ENet's estimate starts far off and settles within a few seconds.
    EXPECT_NEAR(static_cast<double>(net->rttMs.percentile(0.50)), 200.0, 20.0);
    const Histogram& hello = net->answerMs[indexOf(Request::Hello)];
    ASSERT_EQ(hello.count(), 2u);
    EXPECT_GE(hello.percentile(0.0), 200u);
    // Each way waits at least its delay; a loaded machine adds its passes.
    EXPECT_GE(net->tally.up.waitUsSum, net->tally.up.passed * 100'000);
    EXPECT_GE(net->tally.down.waitUsSum, net->tally.down.passed * 100'000);
}

// A path so slow that nothing gets through before the run ends: what still
// waits when the links close is counted for as long as it had waited, and
// the row says how many, never "0.0 ms added".
TEST(Network, DatagramsStillQueuedAtTheEndCountAsLongAsTheyWaited) {
    LiveServer live;
    for (const std::string net : {"delay=60s", "rate=1bit"}) {
        TempFile json("");
        const RunResult r = runBot({"--port", live.port(), "--seconds", "2", "--net", net, "--summary", "--summary-json",
                                    json.path()},
                                   30000);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.err, m, std::regex(R"(\n      up +([0-9]+) datagrams, 0 dropped by --net \(0\.0%\), 0 )"
                                                             R"(duplicated, 0 reordered; ([0-9.]+) ms added on average, )"
                                                             R"(([0-9.]+) ms at most \(([0-9]+) still queued when their )"
                                                             R"(link closed, counted as long as they had waited\)\n)")))
            << net << "\n" << r.err;
        EXPECT_EQ(m[4].str(), m[1].str()) << "none got through";
        EXPECT_GT(std::stod(m[2]), 500.0) << net;
        EXPECT_GE(std::stod(m[3]), std::stod(m[2])) << net;
        const Figures figures = readFigures(json.path()).figures;
        const NetworkFigures* shaped = networkNamed(figures, net);
        ASSERT_NE(shaped, nullptr) << net;
        EXPECT_EQ(shaped->tally.up.passed, 0u);
        EXPECT_EQ(shaped->tally.up.held, shaped->tally.up.datagrams);
        EXPECT_GT(shaped->tally.up.waitUsSum, shaped->tally.up.held * 500'000) << net;
    }
}

// A cap of 256 kbit/s each way: a download of 48,000 bytes that no coder can
// shrink, from the stand-in's web UI files, comes at that rate within 10%
// (the chunks' and ENet's headers ride within the cap too). It fits in ENet's
// reliable window: a larger one overfills the cap's queue of 1,000
// datagrams, and ENet's resends of what waits there take the link's time
// (docs/networks.md).
TEST(Network, ARateCapHoldsADownloadToItsRate) {
    TempFolder folder;
    constexpr double kBytes = 48000;
    folder.write("big.bin", randomBytes(static_cast<size_t>(kBytes), 5));
    const std::string port = std::to_string(freeUdpPort());
    BotProcess server({"--port", port, "--files", folder.path}, {0, 0}, KEL_TESTSERVER_BINARY);
    ASSERT_TRUE(server.waitForOutput("kel_testserver listening on 127.0.0.1:" + port + "\n", 20000)) << server.errors();
    BotProcess bot({"--port", port, "--files", "--net", "rate=256kbit", "--seconds", "20"});
    ASSERT_TRUE(bot.waitForOutput(" ms\n", 40000)) << bot.output();
    std::smatch m;
    const std::string out = bot.output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(\[Bot\] web UI files: 1 ok, 0 bad, 46 KB in ([0-9]+) ms\n)")))
        << out;
    const double bitsPerSecond = kBytes * 8 / (std::stod(m[1]) / 1000);
    EXPECT_NEAR(bitsPerSecond, 256000, 25600) << m[1] << " ms";
    bot.interrupt();
    EXPECT_EQ(bot.wait(20000), 0);
    server.interrupt();
    EXPECT_EQ(server.wait(20000), 0);
}

// --net-mix gives each bot its share by number; the figures keep each
// network apart, the bots without one among them, and the summary shows them.
TEST(Network, AMixShowsEachNetworkApart) {
    LiveServer live;
    TempFile json("");
    const std::string mix = "4g:30,bad-wifi:20";
    BotProcess bot({"--port", live.port(), "--count", "10", "--seconds", "4", "--net-mix", mix, "--summary",
                    "--summary-json", json.path()});
    ASSERT_EQ(bot.wait(30000), 0) << bot.errors();
    NetSettingsError error;
    const std::vector<NetShare> shares = *parseNetMix(mix, error);
    std::vector<uint64_t> expected(shares.size() + 1, 0);
    for (uint64_t i = 0; i < 10; ++i) ++expected[netShareOf(shares, i)];

    const Figures f = readFigures(json.path()).figures;
    const std::vector<std::pair<std::string, uint64_t>> table = {
        {"4g", expected[0]}, {"bad-wifi", expected[1]}, {"none", expected[2]}};
    for (const auto& [name, bots] : table) {
        const NetworkFigures* net = networkNamed(f, name);
        ASSERT_NE(net, nullptr) << name;
        EXPECT_EQ(net->bots, bots) << name;
        EXPECT_EQ(net->answerMs[indexOf(Request::Hello)].count(), bots) << name;
        if (name == "none") EXPECT_EQ(net->tally.up.datagrams, 0u);
        else EXPECT_GT(net->tally.up.passed, 0u) << name;
    }
    EXPECT_EQ(f.networks.size(), 3u);
    const std::string err = bot.errors();
    EXPECT_NE(err.find("  networks (--net):\n"), std::string::npos) << err;
    EXPECT_TRUE(std::regex_search(err, std::regex("\n    4g, " + std::to_string(expected[0]) +
                                                  " bots: round trip p50 [0-9]+, p99 [0-9]+ ms; ENet's loss estimate p99 [0-9.]+%; "
                                                  "stalls [0-9]+; answers p50 [0-9]+, p99 [0-9]+ ms \\([0-9]+\\)\n")))
        << err;
    EXPECT_NE(err.find("      up   "), std::string::npos) << err;
}

// Without --net nothing is shaped: no network figures, and the same bytes
// of standard output as ever.
TEST(Network, ARunWithoutNetShapesNothing) {
    LiveServer live;
    TempFile json("");
    BotProcess bot({"--port", live.port(), "--count", "2", "--seconds", "3", "--summary", "--summary-json",
                    json.path()});
    ASSERT_EQ(bot.wait(30000), 0) << bot.errors();
    const RunSummary s = readFigures(json.path());
    EXPECT_TRUE(s.figures.networks.empty());
    EXPECT_EQ(s.figures.sendsLost, 0u);
    EXPECT_EQ(bot.errors().find("networks"), std::string::npos) << bot.errors();
    EXPECT_EQ(bot.output().rfind("kel_bot " KEL_VERSION, 0), 0u) << bot.output();
    EXPECT_NE(bot.output().find("[Bot2] welcome: id "), std::string::npos) << bot.output();
}

// Where io_uring is refused (as a container's default seccomp profile
// does), --io auto sends plainly and says so once; --io batch stops.
TEST(Network, WithoutIoUringTheSendsArePlain) {
    LiveServer live;
    TempFile json("");
    BotProcess bot({KEL_BOT_BINARY, "--io", "auto", "--port", live.port(), "--count", "2", "--seconds", "2",
                    "--summary-json", json.path()},
                   {0, 0}, KEL_WITHOUT_IO_URING);
    ASSERT_EQ(bot.wait(30000), 0) << bot.errors();
    EXPECT_EQ(bot.errors(),
              "kel_bot: io_uring is not available (io_uring_setup: Operation not permitted): sending plainly, one "
              "system call a datagram\n");
    EXPECT_EQ(readFigures(json.path()).io, "plain");
    EXPECT_EQ(live.received(msg::EnterWorld).size(), 2u);

    const std::vector<std::string> batch = {KEL_BOT_BINARY, "--io", "batch", "--port", live.port(), "--seconds", "2"};
    BotProcess refused(batch, {0, 0}, KEL_WITHOUT_IO_URING);
    EXPECT_EQ(refused.wait(30000), 1);
    EXPECT_EQ(refused.errors(),
              "kel_bot: --io batch: io_uring cannot take the bots' sends here (io_uring_setup: Operation not "
              "permitted)\n");
    EXPECT_EQ(live.received(msg::Hello).size(), 2u);
}

// Batched sends put the same messages on the wire as plain ones, in the same
// order for each bot, and the figures name the mode.
TEST(Network, BatchedAndPlainSendsCarryTheSameMessages) {
    const auto run = [](const char* io) {
        LiveServer live;
        TempFile json("");
        BotProcess bot({"--io", io, "--port", live.port(), "--count", "3", "--seconds", "3", "--chat", "hello",
                        "--chat-at", "1", "--drop", "ItMw_1H_Torch", "--summary-json", json.path()});
        EXPECT_EQ(bot.wait(30000), 0) << bot.errors();
        EXPECT_EQ(readFigures(json.path()).io, io);
        // Each bot's messages in order, a run of PlayerStates as one.
        std::map<std::string, std::vector<std::vector<uint8_t>>> byBot;
        for (const auto& c : live.server.clients()) {
            std::vector<std::vector<uint8_t>>& messages = byBot[c.name];
            for (const auto& e : live.server.events()) {
                if (e.kind != testserver::Event::Kind::Receive || e.client != c.client || e.bytes.empty()) continue;
                // A PlayerState by its size alone, as its place on the
                // circle follows the clock.
                if (e.bytes[0] == msg::PlayerState) {
                    if (messages.empty() || messages.back().size() != e.bytes.size() ||
                        messages.back()[0] != msg::PlayerState) {
                        messages.push_back(std::vector<uint8_t>(e.bytes.size(), msg::PlayerState));
                    }
                    continue;
                }
                // A DropItem carries the bot's place too: its type alone.
                messages.push_back(e.bytes[0] == msg::DropItem ? std::vector<uint8_t>{msg::DropItem} : e.bytes);
            }
        }
        return byBot;
    };
    const auto plain = run("plain");
    const auto batch = run("batch");
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain, batch);
}

}  // namespace
}  // namespace kel::test
