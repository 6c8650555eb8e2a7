// Stalls, dead servers and link health as a user meets them: the real kel_bot
// against the stand-in server, as a program or in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "core/stalls.h"
#include "protocol/catalogue.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

// The stalls of a run: how many, and the longest silence of each within [low, high] ms.
// A silence ends at the `now` of the pass that read the server again, taken
// before that pass read anything, so a pass of kel_bot's that worked long (a
// sanitized build on a busy machine) shortens it by as much: the lower bound
// gives way by the longest pass of the run, and by a millisecond at each end,
// which the clock gives in whole milliseconds.
void expectStalls(const Figures& f, uint64_t fewest, uint64_t most, uint64_t low, uint64_t high) {
    EXPECT_GE(f.stalls, fewest);
    EXPECT_LE(f.stalls, most);
    EXPECT_EQ(f.stallMs.count(), f.stalls);
    EXPECT_EQ(f.stallBots.count(), f.stalls);
    if (f.stalls == 0) return;
    const uint64_t longestPassMs = (f.passUs.max() + 999) / 1000 + 2;
    EXPECT_GE(f.stallMs.percentile(0.0), low - std::min(low, longestPassMs)) << "longest pass " << longestPassMs << " ms";
    EXPECT_LE(f.stallMs.max(), high);
    EXPECT_GE(f.stallBots.percentile(0.0), 1u);
}

// Two stand-ins side by side, one that sleeps a second every 5 s: 20 s of 50
// bots see the four stalls of their run (the last one now and then cut by the
// run's end); the other shows none. A second outlasts ENet's half-second ping
// interval, so every bot waits through it: a shorter sleep is seen only by the
// bots that had a ping in flight at its start, and on a busy machine with long
// round trips it can pass unnoticed. A silence is measured from when each bot
// last heard the server to when it hears it again, which includes the time the
// server needs to catch up after its sleep (seconds for a sanitized build on a
// busy machine); so it lies between --stall-ms and the 5 s between two sleeps.
TEST(StallsLive, AServerThatSleepsASecondEvery5SecondsShowsThreeOrFourStalls) {
    const std::string stalling = std::to_string(freeUdpPort()), steady = std::to_string(freeUdpPort());
    BotProcess stallingServer({"--port", stalling, "--stall", "1000@5"}, {0, 0}, KEL_TESTSERVER_BINARY);
    BotProcess steadyServer({"--port", steady}, {0, 0}, KEL_TESTSERVER_BINARY);
    ASSERT_TRUE(stallingServer.waitForOutput("kel_testserver listening on 127.0.0.1:" + stalling + "\n", 20000));
    ASSERT_TRUE(steadyServer.waitForOutput("kel_testserver listening on 127.0.0.1:" + steady + "\n", 20000));
    // The stalls come at 5, 10, 15 and 20 s of the server's time; a run that
    // starts a second later holds all four whole.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    TempFile stallingJson(""), steadyJson(""), stallingReport("");
    const std::vector<std::string> fleet = {"--count", "50", "--spawn-rate", "100", "--seconds", "20"};
    const auto bots = [&](const std::string& port, const TempFile& json, std::vector<std::string> thresholds,
                          std::vector<std::string> args = {}) {
        args.insert(args.end(), {"--port", port, "--summary-json", json.path(), "--summary"});
        args.insert(args.end(), fleet.begin(), fleet.end());
        for (const std::string& t : thresholds) args.insert(args.end(), {"--threshold", t});
        return std::make_unique<BotProcess>(args);
    };
    auto stallingBots = bots(stalling, stallingJson, {"stall_max<=5000ms", "stall_bots_max<=50", "stalls==0"},
                             {"--report", stallingReport.path()});
    auto steadyBots = bots(steady, steadyJson, {"stalls==0", "timeouts==0", "loss_p99<=1%"});

    const int stallingCode = stallingBots->wait(40000), steadyCode = steadyBots->wait(40000);
    // A run in which kel_bot could not keep its own schedule (a machine busy
    // with other work) measured kel_bot: its silences are not the server's.
    if (stallingCode == 4 || steadyCode == 4) GTEST_SKIP() << stallingBots->errors() << steadyBots->errors();
    EXPECT_EQ(stallingCode, 3);
    EXPECT_TRUE(std::regex_search(stallingBots->errors(), std::regex("\nkel_bot: threshold failed: stalls==0 \\(was [34]\\)\n"
                                                                       "kel_bot: report written to .*\n$")))
        << stallingBots->errors();
    EXPECT_TRUE(std::regex_search(stallingBots->errors(), std::regex("\n  stalls [34]; packets lost \\(ENet\\) [0-9]+\n")))
        << stallingBots->errors();
    const RunSummary withStalls = readFigures(stallingJson.path());
    expectStalls(withStalls.figures, 3, 4, kDefaultStallMs, 5000);
    EXPECT_EQ(withStalls.figures.timeouts, 0u);
    // The report shades each episode on the round trip and the stalled bots.
    const RunResult report = checkHtmlReport(stallingReport.path());
    EXPECT_EQ(report.exitCode, 0) << report.err;
    const std::vector<std::string> shown = splitLines(report.out);
    const auto bands = std::count_if(shown.begin(), shown.end(), [](const std::string& l) { return l.starts_with("band: "); });
    EXPECT_EQ(static_cast<uint64_t>(bands), 2 * withStalls.figures.stalls);

    EXPECT_EQ(steadyCode, 0) << steadyBots->errors();
    const RunSummary without = readFigures(steadyJson.path());
    expectStalls(without.figures, 0, 0, 0, 0);
    EXPECT_EQ(without.figures.inWorldMs.count(), 50u);
    EXPECT_GT(without.figures.lossBasisPoints.count(), 0u);
    EXPECT_NE(steadyBots->errors().find("\n  stalls 0; packets lost (ENet) "), std::string::npos);
    for (BotProcess* server : {&stallingServer, &steadyServer}) {
        server->interrupt();
        EXPECT_EQ(server->wait(20000), 0);
    }
}

// A run over worker processes: the coordinator's report shows every stall
// episode the workers saw (each counts in the merged figures) and the bots
// stalled each second, which the workers send beside their figures.
TEST(StallsLive, AWorkersRunsReportShowsTheStallsOfEveryWorker) {
    testserver::Options stalling;
    stalling.stallMs = 1000;
    stalling.stallEverySeconds = 3;
    LiveServer live(stalling);
    TempFolder folder;
    const std::string figures = folder.path + "/run.json", report = folder.path + "/run.html";
    const RunResult r = runBot({"--port", live.port(), "--workers", "2", "--count", "10", "--seconds", "6",
                                "--summary-json", figures, "--report", report}, 40000);
    if (r.exitCode == 4) GTEST_SKIP() << r.err;  // kel_bot did not keep its own schedule
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const RunSummary run = readFigures(figures);
    ASSERT_GE(run.figures.stalls, 2u) << "each worker's bots see the server's sleeps";
    const RunResult shown = checkHtmlReport(report);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    const std::vector<std::string> lines = splitLines(shown.out);
    // Each episode shades the round trip and the stalled bots.
    const auto bands = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("band: "); });
    EXPECT_EQ(static_cast<uint64_t>(bands), 2 * run.figures.stalls) << shown.out;
    // The stalled bots' line leaves the floor of its plot.
    const auto plot = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("svg: Bots stalled: waiting, the server silent | ");
    });
    ASSERT_NE(plot, lines.end()) << shown.out;
    const auto line = std::find_if(plot + 1, lines.end(), [](const std::string& l) { return l.starts_with("line: "); });
    ASSERT_NE(line, lines.end()) << shown.out;
    std::set<std::string> heights;
    std::istringstream points(line->substr(6));
    for (std::string point; points >> point;) heights.insert(point.substr(point.find(',') + 1));
    EXPECT_GT(heights.size(), 1u) << *line;
}

// The seconds of the first status line that shows every connected bot
// stalled, and the status lines after it.
std::pair<double, std::vector<std::string>> firstSilentLine(const std::string& errors) {
    const std::regex silent("^kel_bot ([0-9.]+) s: .*; ([0-9]+) stalled: the server is silent$");
    const std::vector<std::string> lines = splitLines(errors);
    for (auto line = lines.begin(); line != lines.end(); ++line) {
        std::smatch m;
        if (!std::regex_match(*line, m, silent)) continue;
        std::vector<std::string> after;
        std::copy_if(line + 1, lines.end(), std::back_inserter(after),
                     [](const std::string& l) { return l.starts_with("kel_bot ") && l.find(" s: ") != l.npos; });
        return {std::stod(m[1]), after};
    }
    return {-1, {}};
}

// A server that stops for good, in this process or killed: within a second
// or two the status line shows every bot stalled; ENet then gives up every
// link, which counts as a timeout, not as a link the server ended, and the
// summary says so first. Meanwhile no round trip is sampled: ENet's last one
// is no measurement of a silent server. Standard output says "disconnected"
// as before.
TEST(StallsLive, AServerThatStopsShowsStalledBotsThenTimedOutLinks) {
    for (const bool killed : {false, true}) {
        const std::string port = std::to_string(freeUdpPort());
        testserver::Options options;
        options.port = static_cast<uint16_t>(std::stoi(port));
        std::unique_ptr<LiveServer> live;
        std::unique_ptr<BotProcess> program;
        if (killed) {
            program = std::make_unique<BotProcess>(std::vector<std::string>{"--port", port}, std::pair<uint64_t, uint64_t>{0, 0},
                                                   KEL_TESTSERVER_BINARY);
            ASSERT_TRUE(program->waitForOutput("kel_testserver listening on 127.0.0.1:" + port + "\n", 20000));
        } else {
            live = std::make_unique<LiveServer>(options);
        }
        TempFile json("");
        const auto started = std::chrono::steady_clock::now();
        BotProcess bot({"--port", port, "--count", "5", "--seconds", "60", "--stats", "1", "--summary", "--summary-json",
                        json.path()});
        ASSERT_TRUE(bot.waitForOutput("[Bot5] welcome: ", 10000)) << bot.output();
        ASSERT_TRUE(bot.waitForOutput("[Bot1] welcome: ", 10000)) << bot.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double stoppedAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (killed) {
            program->interrupt(9);
            EXPECT_EQ(program->wait(10000), 128 + 9);
        } else {
            live->server.stop();
        }
        // ENet gives up after 5 to 30 s; every bot finished ends the run early.
        ASSERT_EQ(bot.wait(45000), 0) << bot.errors();

        const std::string which = killed ? "killed" : "stopped";
        const auto [silent, later] = firstSilentLine(bot.errors());
        EXPECT_GT(silent, stoppedAt) << which << "\n" << bot.errors();
        EXPECT_LE(silent, stoppedAt + 2.5) << which << "\n" << bot.errors();
        EXPECT_FALSE(later.empty()) << which << "\n" << bot.errors();
        for (const std::string& line : later) EXPECT_NE(line.find("; rtt -; "), std::string::npos) << which << ": " << line;
        const std::vector<std::string> err = splitLines(bot.errors());
        const auto summary = std::find_if(err.begin(), err.end(), [](const std::string& l) { return l.rfind("every link", 0) == 0; });
        ASSERT_NE(summary, err.end()) << bot.errors();
        EXPECT_EQ(*summary, "every link to 127.0.0.1:" + port + " timed out before the end of the run: did the server stop?");
        EXPECT_EQ((summary + 1)->rfind("kel_bot summary: 5 bots, ", 0), 0u) << which;
        EXPECT_NE(bot.errors().find("links: 0 failed to connect, 0 ended by the server, 5 timed out, 0 dropped"),
                  std::string::npos) << which;
        const Figures f = readFigures(json.path()).figures;
        EXPECT_EQ(f.timeouts, 5u) << which;
        EXPECT_EQ(f.serverDisconnects, 0u) << which;
        EXPECT_EQ(f.stalls, 1u) << which << ": one silence, from the stop to the timeouts";
        EXPECT_GE(f.stallMs.max(), 4000u) << which;
        for (int i = 1; i <= 5; ++i) {
            EXPECT_NE(bot.output().find("[Bot" + std::to_string(i) + "] disconnected\n"), std::string::npos) << which;
        }
    }
}

// A stand-in that holds a resumed bot's Welcome, and with it the
// acknowledgement of its Hello, for 5 s.
class HoldResumedWelcome final : public testserver::Feature {
public:
    void onWelcomed(testserver::ServerContext&, testserver::ClientInfo& client) override {
        if (client.resumed) std::this_thread::sleep_for(std::chrono::seconds(5));
    }
};

// A bot that comes back after --drop-link holds ENet's starting estimate of
// 500 ms until the server acknowledges something. Here that takes longer
// than the rest of the run, which samples the link at least once meanwhile:
// the round trips are those measured before the drop alone.
TEST(StallsLive, AReconnectedBotsStartingEstimateIsNoRoundTrip) {
    std::vector<std::unique_ptr<testserver::Feature>> features;
    features.push_back(std::make_unique<HoldResumedWelcome>());
    LiveServer live({}, std::move(features));
    TempFile json("");
    const RunResult r = runBot({"--port", live.port(), "--drop-link", "1:1", "--seconds", "4", "--summary-json", json.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const Figures f = readFigures(json.path()).figures;
    EXPECT_EQ(f.reconnects, 1u);
    EXPECT_EQ(f.reconnectMs.count(), 0u) << "no Welcome came back within the run";
    EXPECT_GT(f.rttMs.count(), 0u);
    EXPECT_LT(f.rttMs.max(), 100u);
}

}  // namespace
}  // namespace kel::test
