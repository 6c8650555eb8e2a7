// Chaos bots against the stand-in server, as a user runs them: the same seed
// sends the same bytes, a planted crash is found and replayed, and the
// stand-in outlives twenty hostile bots.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <tuple>

#include "protocol/catalogue.h"
#include "protocol/digest.h"
#include "tests/fixtures.h"
#include "tests/support.h"
#include "testserver/play.h"

namespace kel::test {
namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The reliable messages the server got from a chaos bot, by channel, without
// the bot's own Hello and EnterWorld (sent again when a chaos Hello gets a
// second Welcome): what only the chaos made.
std::map<uint8_t, std::vector<std::vector<uint8_t>>> chaosReceived(const std::string& seed) {
    LiveServer live;
    const RunResult r = runBot({"--port", live.port(), "--chaos", "200", "--chaos-seed", seed, "--seconds", "3"}, 30000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint8_t> hello, enterWorld;
    std::map<uint8_t, std::vector<std::vector<uint8_t>>> byChannel;
    for (const testserver::Event& e : live.server.events()) {
        if (e.kind != testserver::Event::Kind::Receive || !e.reliable) continue;
        if (hello.empty() && e.bytes[0] == msg::Hello) hello = e.bytes;
        if (enterWorld.empty() && e.bytes[0] == msg::EnterWorld) enterWorld = e.bytes;
        if (e.bytes != hello && e.bytes != enterWorld) byChannel[e.channel].push_back(e.bytes);
    }
    return byChannel;
}

TEST(ChaosLive, TheSameSeedSendsTheServerTheSameBytes) {
    auto first = chaosReceived("42");
    auto second = chaosReceived("42");
    const auto other = chaosReceived("43");
    // Three seconds of a busy machine send more or fewer: the common start is the same.
    ASSERT_GE(first[0].size(), 100u);
    ASSERT_GE(second[0].size(), 100u);
    ASSERT_GE(first[2].size(), 5u);
    ASSERT_GE(second[2].size(), 5u);
    for (uint8_t channel : {0, 2}) {
        const size_t common = std::min(first[channel].size(), second[channel].size());
        first[channel].resize(common);
        second[channel].resize(common);
        EXPECT_EQ(first[channel], second[channel]) << "channel " << int{channel};
    }
    ASSERT_GE(other.at(0).size(), 100u);
    EXPECT_NE(std::vector(first[0].begin(), first[0].begin() + 100),
              std::vector(other.at(0).begin(), other.at(0).begin() + 100));
}

// Sleep (16) of 5 bytes, its float whole: one fault in some sixty is one.
const std::string kPlanted = "16:5";
const std::string kPlantedLine = "kel_testserver: --crash-on 16:5: ";

TEST(ChaosLive, APlantedCrashIsFoundAndItsLogCrashesAFreshServerTheSameWay) {
    TempFolder folder;
    const std::string log = folder.path + "/chaos.jsonl";
    const std::string port = std::to_string(freeUdpPort());
    BotProcess server({"--port", port, "--crash-on", kPlanted}, {0, 0}, KEL_TESTSERVER_BINARY);
    ASSERT_TRUE(server.waitForOutput("listening", 20000)) << server.errors();
    const RunResult bots = runBot({"--port", port, "--count", "2", "--chaos", "200", "--chaos-seed", "3", "--chaos-log",
                                   log, "--seconds", "90", "--summary"},
                                  120000);
    EXPECT_EQ(server.wait(10000), 134);  // SIGABRT
    EXPECT_NE(server.errors().find(kPlantedLine), std::string::npos) << server.errors();
    EXPECT_EQ(bots.exitCode, 0) << bots.err;
    for (const char* bot : {"Bot1", "Bot2"}) {
        EXPECT_TRUE(std::regex_search(bots.err, std::regex(std::string("kel_bot: the server ended chaos bot ") + bot +
                                                           "'s link at [0-9.]+ s; its last [0-9]+ messages before the "
                                                           "server fell silent are in " + log +
                                                           " \\(kel_bot --replay " + log + " sends them again\\)\n")))
            << bots.err;
    }
    EXPECT_NE(bots.err.find("kel_bot: every bot lost its link, at "), std::string::npos) << bots.err;
    EXPECT_TRUE(std::regex_search(bots.err, std::regex("  chaos: [0-9]+ malformed messages sent \\(unknown_type [0-9]+, "
                                                       "server_type [0-9]+, .*\\); the server ended 2 chaos links\n")))
        << bots.err;
    // The planted message is in the log, as sent.
    const std::string text = fileText(log);
    EXPECT_TRUE(std::regex_search(text, std::regex(R"("hex":"10[0-9a-f]{8}")"))) << text.substr(0, 2000);
    // The bots stop keeping what they send a second after the server's last
    // acknowledgement, which came no later than the first planted message it
    // got (and a moment more on a busy machine): the log ends there, not when
    // ENet gave the links up, 5 s or more after the crash.
    uint64_t plantedMs = UINT64_MAX, lastMs = 0;
    for (const std::string& l : splitLines(text)) {
        const size_t ms = l.find("\"ms\":"), hex = l.find("\"hex\":\"");
        ASSERT_TRUE(ms != std::string::npos && hex != std::string::npos) << l.substr(0, 200);
        const uint64_t at = std::stoull(l.substr(ms + 5));
        lastMs = std::max(lastMs, at);
        if (l.compare(hex + 7, 2, "10") == 0 && l.size() == hex + 7 + 12) plantedMs = std::min(plantedMs, at);
    }
    EXPECT_LE(lastMs, plantedMs + 3000) << text.substr(text.size() - std::min<size_t>(text.size(), 2000));

    const std::string port2 = std::to_string(freeUdpPort());
    BotProcess fresh({"--port", port2, "--crash-on", kPlanted}, {0, 0}, KEL_TESTSERVER_BINARY);
    ASSERT_TRUE(fresh.waitForOutput("listening", 20000)) << fresh.errors();
    const RunResult replay = runBot({"--port", port2, "--replay", log, "--seconds", "90"}, 120000);
    EXPECT_EQ(fresh.wait(10000), 134);
    // The replayed Hellos may have renamed the bot.
    EXPECT_TRUE(std::regex_search(fresh.errors(), std::regex(kPlantedLine + ".+ sent a message of type 16 and 5 bytes; aborting\n")))
        << fresh.errors();
    EXPECT_EQ(replay.exitCode, 3) << replay.err;
    EXPECT_TRUE(std::regex_search(replay.err, std::regex("kel_bot: the server fell silent during the replay, after [0-9]+ "
                                                         "of [0-9]+ messages; the last it acknowledged was message [0-9]+ "
                                                         "\\(type [0-9]+, [0-9]+ bytes, channel [0-2]\\)")))
        << replay.err;
}

// A log of a dozen messages whose sixth crashes the stand-in, a second before
// the next, as Python's json.dumps writes it.
std::vector<std::string> plantedLog() {
    std::vector<std::string> lines;
    for (int i = 1; i <= 12; ++i) {
        const int ms = 100 + i * 20 + (i > 6 ? 1000 : 0);
        lines.push_back("{\"ms\": " + std::to_string(ms) + ", \"channel\": 0, \"flags\": 1, \"hex\": \"" +
                        (i == 6 ? "1000000000" : "0b0500") + "\"}\n");
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += lines[i];
    return text;
}

// The replay names the sixth as the last message the server acknowledged
// (ENet acknowledges a message before the server reads it) and exits 3.
TEST(ChaosLive, AReplayThatKillsTheServerNamesTheLastMessageItAcknowledgedAndExits3) {
    TempFile log(joined(plantedLog(), 12));
    const std::string port = std::to_string(freeUdpPort());
    BotProcess server({"--port", port, "--crash-on", kPlanted}, {0, 0}, KEL_TESTSERVER_BINARY);
    ASSERT_TRUE(server.waitForOutput("listening", 20000)) << server.errors();
    const RunResult replay = runBot({"--port", port, "--replay", log.path(), "--seconds", "90"}, 120000);
    EXPECT_EQ(server.wait(10000), 134);
    EXPECT_EQ(replay.exitCode, 3) << replay.err;
    EXPECT_EQ(replay.err, "kel_bot: in the world, replaying 12 messages over 1.2 s\n"
                          "kel_bot: the server fell silent during the replay, after 12 of 12 messages; the last it "
                          "acknowledged was message 6 (type 16, 5 bytes, channel 0), none of the 6 reliable ones sent "
                          "after it\n");
}

// The shrink starts a fresh stand-in for each try and bisects: the first six
// messages kill it, five do not, and the file holds the first six lines as
// they were.
TEST(ChaosLive, AShrinkWritesTheShortestPrefixThatKillsAFreshServer) {
    const std::vector<std::string> lines = plantedLog();
    TempFile log(joined(lines, lines.size()));
    TempFolder folder;
    const std::string out = folder.path + "/shrunk.jsonl";
    const std::string port = std::to_string(freeUdpPort());
    const std::string server = std::string("'") + KEL_TESTSERVER_BINARY + "' --port " + port + " --crash-on " + kPlanted;
    const RunResult r = runBot({"--port", port, "--replay", log.path(), "--replay-shrink", out, "--replay-server", server}, 120000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "kel_bot: --replay-shrink: try 1, the first 12 of 12 messages: the server died\n"
                     "kel_bot: --replay-shrink: try 2, the first 6 of 12 messages: the server died\n"
                     "kel_bot: --replay-shrink: try 3, the first 3 of 12 messages: the server outlived them\n"
                     "kel_bot: --replay-shrink: try 4, the first 4 of 12 messages: the server outlived them\n"
                     "kel_bot: --replay-shrink: try 5, the first 5 of 12 messages: the server outlived them\n"
                     "kel_bot: --replay-shrink: the first 6 of 12 messages kill a fresh server (5 tries), in " + out +
                     "; the last of them: type 16, 5 bytes, channel 0\n");
    EXPECT_EQ(fileText(out), joined(lines, 6));
    EXPECT_FALSE(std::ifstream(out + ".try").good());
}

// A shrink that cannot shrink says why in one line: the options it needs, a
// server that cannot be started or that ends before the bot is in, a log
// that a fresh server outlives.
TEST(ChaosLive, AShrinkThatCannotShrinkSaysWhy) {
    TempFile log(joined(plantedLog(), 5));
    TempFolder folder;
    const std::string out = folder.path + "/shrunk.jsonl";
    const std::string port = std::to_string(freeUdpPort());
    const std::string server = std::string(KEL_TESTSERVER_BINARY) + " --port " + port;
    const std::string try1 = "kel_bot: --replay-shrink: try 1, the first 5 of 5 messages: ";
    const std::vector<std::tuple<std::vector<std::string>, int, std::string>> cases = {
        {{"--replay-shrink", out}, 2, "kel_bot: --replay-shrink needs --replay FILE and --replay-server CMD\n"},
        {{"--replay", log.path(), "--replay-server", server}, 2, "kel_bot: --replay-server is for --replay-shrink OUT\n"},
        {{"--replay", log.path(), "--replay-shrink", out, "--replay-server", "'unclosed"}, 2,
         "kel_bot: --replay-server needs a command that starts the server, quoted as one argument, got \"'unclosed\"\n"},
        {{"--replay", log.path(), "--replay-shrink", out, "--replay-server", "/nonexistent/kel_server --port " + port}, 1,
         try1 + "--replay-server: cannot start /nonexistent/kel_server (No such file or directory)\n"},
        {{"--replay", log.path(), "--replay-shrink", out, "--replay-server", "/bin/true"}, 1,
         try1 + "the server ended before the replay began (does --replay-server start a server on the --host and --port "
                "of kel_bot?)\n"},
        {{"--replay", log.path(), "--replay-shrink", out, "--replay-server", server}, 1,
         try1 + "the server outlived them\nkel_bot: --replay-shrink: a fresh server outlived the whole log: nothing to "
                "shrink\n"},
    };
    for (const auto& [args, code, err] : cases) {
        std::vector<std::string> all = {"--port", port};
        all.insert(all.end(), args.begin(), args.end());
        const RunResult r = runBot(all, 60000);
        EXPECT_EQ(r.exitCode, code) << err;
        EXPECT_EQ(r.err, err);
        EXPECT_FALSE(std::ifstream(out).good()) << err;
    }
}

// A chaos log on a full disk: the bot's last messages are lost, kel_bot says
// so instead of naming the file that holds them, and exits 1.
TEST(ChaosLive, AChaosLogThatCannotBeWrittenSaysSoAndExits1) {
    const std::string port = std::to_string(freeUdpPort());
    BotProcess server({"--port", port, "--crash-on", kPlanted}, {0, 0}, KEL_TESTSERVER_BINARY);
    ASSERT_TRUE(server.waitForOutput("listening", 20000)) << server.errors();
    const RunResult r = runBot({"--port", port, "--chaos", "200", "--chaos-seed", "3", "--chaos-log", "/dev/full",
                                "--seconds", "90"},
                               120000);
    EXPECT_EQ(server.wait(10000), 134);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("(^|\n)kel_bot: the server ended chaos bot Bot's link at [0-9.]+ s; its last "
                                                    "messages are lost: cannot write the chaos log /dev/full \\(No space "
                                                    "left on device\\)\n")))
        << r.err;
    EXPECT_EQ(r.err.find("are in /dev/full"), std::string::npos) << r.err;
}

// A plan's chaos persona keeps its bots' last messages as a plain run's chaos
// bots do: the planted message is in the log, from both bots.
TEST(ChaosLive, AChaosPersonasBotsKeepTheirLastMessagesForTheLog) {
    TempFolder folder;
    const std::string log = folder.path + "/chaos.jsonl";
    TempFile plan("[[persona]]\nname = \"Chaos\"\ncount = 2\noptions = \"--chaos 200 --chaos-seed 3\"\n");
    const std::string port = std::to_string(freeUdpPort());
    BotProcess server({"--port", port, "--crash-on", kPlanted}, {0, 0}, KEL_TESTSERVER_BINARY);
    ASSERT_TRUE(server.waitForOutput("listening", 20000)) << server.errors();
    // A shaped run goes on to its end after both links are gone, which ENet
    // gives up 5 to 30 s after the crash.
    const RunResult bots = runBot({"--port", port, "--plan", plan.path(), "--chaos-log", log, "--seconds", "40"}, 90000);
    EXPECT_EQ(server.wait(10000), 134);
    EXPECT_EQ(bots.exitCode, 0) << bots.err;
    const std::string text = fileText(log);
    for (const char* bot : {"Chaos1", "Chaos2"}) {
        EXPECT_TRUE(std::regex_search(bots.err, std::regex(std::string("kel_bot: the server ended chaos bot ") + bot +
                                                           "'s link at [0-9.]+ s; its last [1-9][0-9]* messages")))
            << bots.err;
        EXPECT_NE(text.find(std::string("{\"bot\":\"") + bot + "\""), std::string::npos) << bot;
    }
    EXPECT_TRUE(std::regex_search(text, std::regex(R"("hex":"10[0-9a-f]{8}")"))) << text.substr(0, 2000);
}

// Chaos bots that a stage lets go say goodbye themselves: the server ended
// none of their links, and all of them gone at once is no dead server.
TEST(ChaosLive, ChaosBotsThatLeaveTheRunAreNotReportedAsEndedByTheServer) {
    TempFolder folder;
    const std::string log = folder.path + "/chaos.jsonl";
    LiveServer live;
    const RunResult r = runBot({"--port", live.port(), "--name", "Chaos", "--chaos", "200", "--chaos-log", log,
                                "--stages", "4/500ms,4/1s,0/0s,0/1s", "--summary"},
                               30000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (int i = 1; i <= 4; ++i) {
        EXPECT_NE(r.out.find("[Chaos" + std::to_string(i) + "] says goodbye and leaves\n"), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.err.find("kel_bot: the server ended chaos bot"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("did the server die?"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; the server ended 0 chaos links\n"), std::string::npos) << r.err;
    EXPECT_EQ(fileText(log), "");
}

// A server that stops dead after the bots entered the world: ENet gives each
// link up seconds later, and the line says both when the links ended and
// when the server fell silent, which was after the Welcome and before the ends.
TEST(ChaosLive, AServerThatFellSilentToAllIsNamedWithTheTimesTheLinksEnded) {
    const std::string port = std::to_string(freeUdpPort());
    BotProcess server({"--port", port}, {0, 0}, KEL_TESTSERVER_BINARY);
    ASSERT_TRUE(server.waitForOutput("listening", 20000)) << server.errors();
    BotProcess bots({"--port", port, "--count", "2", "--chaos", "5", "--chaos-seed", "1", "--seconds", "60"});
    ASSERT_TRUE(bots.waitForOutput("[Bot2] welcome:", 10000)) << bots.output();
    // Three seconds of walking before the server stops: the bots hear a
    // silent server only at ENet's pings, half a second apart, so the last
    // they heard is at two seconds at least.
    ASSERT_FALSE(bots.waitForOutput("kel_bot finished", 3000));
    kill(server.pid(), SIGSTOP);
    const std::regex line(R"(kel_bot: every bot lost its link, at ([0-9.]+) to ([0-9.]+) s; the server fell silent to all )"
                          R"(of them within 2 s, at ([0-9.]+) s: did the server die\?\n)");
    std::smatch m;
    std::string errors;
    for (int i = 0; i < 600 && !std::regex_search(errors, m, line); ++i) {
        if (bots.waitForOutput("kel_bot finished", 100)) break;
        errors = bots.errors();
    }
    ASSERT_TRUE(std::regex_search(errors, m, line)) << errors;
    const double firstEnd = std::stod(m[1]), lastEnd = std::stod(m[2]), silent = std::stod(m[3]);
    EXPECT_GE(silent, 2.0) << "the walking was heard";
    EXPECT_GE(firstEnd, silent + 2.5) << "ENet waits before it gives a link up";
    EXPECT_GE(lastEnd, firstEnd);
    bots.interrupt();
    EXPECT_EQ(bots.wait(10000), 0);
    kill(server.pid(), SIGCONT);
    server.interrupt();
    server.wait(10000);
}

TEST(ChaosLive, AReplayTheServerOutlivesEndsTheRun) {
    LiveServer live;
    TempFile log(R"({"bot":"Bot1","ms":100,"channel":0,"flags":1,"fault":"truncated","hex":"0b0500"})" "\n"
                 R"({"bot":"Bot1","ms":400,"channel":2,"flags":0,"fault":"","hex":"ff01"})" "\n");
    const RunResult r = runBot({"--port", live.port(), "--replay", log.path(), "--name", "R"}, 30000);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "kel_bot: in the world, replaying 2 messages over 0.3 s\n"
                     "kel_bot: replayed 2 messages; the server acknowledged them and kept the link 2 s after the last\n");
    const uint32_t client = live.clientId("R");
    const auto chat = live.received(0x0b, client);
    const auto odd = live.received(0xff, client);
    ASSERT_EQ(chat.size(), 1u);
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(chat[0].bytes, (std::vector<uint8_t>{0x0b, 0x05, 0x00}));
    EXPECT_EQ(odd[0].channel, 2);
    EXPECT_FALSE(odd[0].reliable);
    // The same spacing, within the loop's passes and a loaded machine.
    EXPECT_GE(odd[0].ms - chat[0].ms, 290u);

    TempFile bad("{\"ms\":1}\n");
    const RunResult refused = runBot({"--port", live.port(), "--replay", bad.path()});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "kel_bot: --replay: " + bad.path() + " is no chaos log: line 1: no channel from 0 to 2\n");
}

// A mend that chaos called for: a client's long texts no longer make the
// stand-in's log lines as long.
TEST(ChaosLive, TheStandInCutsALogLineOfALongText) {
    std::vector<std::unique_ptr<testserver::Feature>> features;
    features.push_back(std::make_unique<testserver::PlayFeature>(false));
    LiveServer live({}, std::move(features));
    const std::string text(3000, 'x');
    EXPECT_EQ(runBot({"--port", live.port(), "--chat", text, "--seconds", "1"}).exitCode, 0);
    const std::string expected = "Bot says '" + std::string(400 - 10, 'x') + "... (3011 bytes)";
    const auto lines = live.server.logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
}

// Twenty chaos bots at 500 malformed messages a second each, beside five
// normal bots: the stand-in stays up, keeps serving the normal bots, and its
// memory stays flat.
void survives(int seconds) {
    measureProgramsMemory();
    TempFolder folder;
    const std::string port = std::to_string(freeUdpPort());
    BotProcess server({"--port", port, "--ground-items"}, {0, 0}, KEL_TESTSERVER_BINARY);
    ASSERT_TRUE(server.waitForOutput("listening", 20000)) << server.errors();
    const std::string figures = folder.path + "/normal.json";
    const std::string run = std::to_string(seconds);
    BotProcess chaos({"--port", port, "--count", "20", "--name", "Chaos", "--chaos", "500", "--seconds", run, "--summary",
                      "--chaos-log", folder.path + "/chaos.jsonl"});
    BotProcess normal({"--port", port, "--count", "5", "--name", "Normal", "--drop", "ItMw_1H_Torch", "--seconds", run,
                       "--summary-json", figures});
    // The server's memory a quarter into the run, once every bot is busy, and at the end.
    const uint64_t quarterMs = static_cast<uint64_t>(seconds) * 250;
    const uint64_t start = testserver::steadyMs();
    while (testserver::steadyMs() - start < quarterMs) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64_t earlyKb = server.rssKb();
    uint64_t mostKb = earlyKb;
    while ((chaos.running() || normal.running()) && testserver::steadyMs() - start < (seconds + 60) * 1000ull) {
        mostKb = std::max(mostKb, server.rssKb());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(chaos.wait(60000), 0) << chaos.errors();
    EXPECT_EQ(normal.wait(60000), 0) << normal.errors();
    ASSERT_TRUE(server.running()) << server.errors();
    EXPECT_GT(earlyKb, 0u);
    EXPECT_LT(mostKb, earlyKb * 2 + 32 * 1024) << "early " << earlyKb << " kB";
    const RunSummary s = readFigures(figures);
    EXPECT_EQ(s.figures.inWorldMs.count(), 5u);
    EXPECT_EQ(s.figures.serverDisconnects, 0u);
    EXPECT_EQ(s.figures.connectFailures, 0u);
    // The normal bots' drops are answered all through.
    EXPECT_GE(s.figures.answerMs[indexOf(Request::Drop)].count(), 5u);
    EXPECT_EQ(s.figures.unanswered[indexOf(Request::Drop)], 0u);
    EXPECT_NE(chaos.errors().find("; the server ended 0 chaos links\n"), std::string::npos) << chaos.errors();
    EXPECT_EQ(chaos.errors().find("kel_bot: the server ended chaos bot"), std::string::npos) << chaos.errors();
    EXPECT_EQ(runBot({"--query", "--port", port}).exitCode, 0);
    server.interrupt();
    EXPECT_EQ(server.wait(20000), 0);
}

TEST(ChaosLive, TheStandInOutlivesTwentyChaosBotsForTenSeconds) { survives(10); }

// The full minute: scripts/test.sh --all runs it (ctest -L long with KEL_LONG_TESTS=1).
TEST(ChaosLong, TheStandInOutlivesTwentyChaosBotsForAMinute) {
    if (!std::getenv("KEL_LONG_TESTS")) GTEST_SKIP() << "a long test: KEL_LONG_TESTS=1 ctest -L long";
    survives(60);
}

}  // namespace
}  // namespace kel::test
