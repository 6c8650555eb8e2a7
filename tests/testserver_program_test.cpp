// The kel_testserver program as a user runs it beside the bots.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "tests/support.h"

namespace kel::test {
namespace {

TEST(TestServerProgram, WelcomesBotsVerifiesTheirAnswersAndSummarises) {
    const std::string port = std::to_string(freeUdpPort());
    BotProcess server({"--port", port, "--challenge", "--summary-every", "1"}, {0, 0}, KEL_TESTSERVER_BINARY);
    ASSERT_TRUE(server.waitForOutput("kel_testserver listening on 127.0.0.1:" + port + "\n", 20000)) << server.errors();

    const RunResult bots = runBot({"--port", port, "--count", "3", "--seconds", "2"});
    EXPECT_EQ(bots.exitCode, 0);
    EXPECT_NE(bots.out.find("[Bot3] welcome: id 3, 4095 slots, server 'kel_testserver' stand-in server (reconnect 30 s)"),
              std::string::npos)
        << bots.out;
    const RunResult query = runBot({"--query", "--port", port});
    EXPECT_EQ(query.exitCode, 0);
    EXPECT_NE(query.out.find(R"("name":"kel_testserver")"), std::string::npos) << query.out;

    // The summary counts hellos and identity verdicts over the whole run, so
    // any summary after the bots are done shows all three.
    ASSERT_TRUE(server.waitForOutput("identity answers: 3 valid, 0 invalid", 20000)) << server.output();
    server.interrupt();
    EXPECT_EQ(server.wait(20000), 0);
    const std::string out = server.output();
    EXPECT_TRUE(std::regex_search(
        out, std::regex("kel_testserver: [0-9]+ connected, 3 hellos in all; [0-9]+ messages \\([0-9]+ player states\\) "
                        "in the last 1 s; identity answers: 3 valid, 0 invalid\n")))
        << out;
    EXPECT_EQ(splitLines(out).back(), "kel_testserver stopped");

}

// --slots N: N players are welcomed, each told N slots; the next are refused
// as a full server refuses them, with a Rejected and then the end of the link.
TEST(TestServerProgram, SlotsAdmitThatManyPlayersAndRefuseTheRest) {
    const std::string port = std::to_string(freeUdpPort());
    BotProcess server({"--port", port, "--slots", "3"}, {0, 0}, KEL_TESTSERVER_BINARY);
    ASSERT_TRUE(server.waitForOutput("kel_testserver listening on 127.0.0.1:" + port + "\n", 20000)) << server.errors();
    const RunResult bots = runBot({"--port", port, "--count", "5", "--seconds", "3", "--summary"});
    EXPECT_EQ(bots.exitCode, 0);
    const std::regex welcome(
        R"(\[(Bot[1-5])\] welcome: id [1-3], 3 slots, server 'kel_testserver' stand-in server \(reconnect 30 s\))");
    const std::regex rejected(R"(\[(Bot[1-5])\] rejected \(2\): server full \(3 slots\))");
    const std::regex disconnected(R"(\[(Bot[1-5])\] disconnected)");
    std::vector<std::string> welcomed, refused, ended, all;
    for (const std::string& line : splitLines(bots.out)) {
        std::smatch m;
        if (std::regex_match(line, m, welcome)) welcomed.push_back(m[1]);
        if (std::regex_match(line, m, rejected)) refused.push_back(m[1]);
        if (std::regex_match(line, m, disconnected)) ended.push_back(m[1]);
    }
    EXPECT_EQ(welcomed.size(), 3u) << bots.out;
    EXPECT_EQ(refused.size(), 2u) << bots.out;
    // The refused bots are the ones whose links the server ended, and no bot is both.
    std::sort(ended.begin(), ended.end());
    std::sort(refused.begin(), refused.end());
    EXPECT_EQ(ended, refused);
    all = welcomed;
    all.insert(all.end(), refused.begin(), refused.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"Bot1", "Bot2", "Bot3", "Bot4", "Bot5"}));
    EXPECT_NE(
        bots.err.find("  links: 0 failed to connect, 2 ended by the server, 0 timed out, 0 dropped, 0 reconnected\n"),
        std::string::npos)
        << bots.err;
    EXPECT_NE(bots.err.find("  rejections: code 2: 2\n"), std::string::npos) << bots.err;
    for (const std::string& name : refused) {
        ASSERT_TRUE(server.waitForOutput(name + " refused: server full (3 slots)\n", 20000)) << server.output();
    }
    server.interrupt();
    EXPECT_EQ(server.wait(20000), 0);
}

// --port 0 listens on any free port and names it on the first line, which
// is how a script that cannot pick a port runs the server.
TEST(TestServerProgram, PortZeroTakesAFreePortAndNamesIt) {
    BotProcess server({"--port", "0"}, {0, 0}, KEL_TESTSERVER_BINARY);
    ASSERT_TRUE(server.waitForOutput("\n", 20000)) << server.errors();
    std::smatch m;
    const std::string first = server.output();
    ASSERT_TRUE(std::regex_search(first, m, std::regex("^kel_testserver listening on 127\\.0\\.0\\.1:([0-9]+)\n"))) << first;
    const std::string port = m[1];
    EXPECT_NE(port, "0");
    const RunResult bots = runBot({"--port", port, "--count", "1", "--seconds", "1"});
    EXPECT_EQ(bots.exitCode, 0);
    EXPECT_NE(bots.out.find("[Bot] welcome: id 1, 4095 slots, server 'kel_testserver'"), std::string::npos) << bots.out;
    server.interrupt();
    EXPECT_EQ(server.wait(20000), 0);
}

// --stall MS@S takes two whole numbers from 1, MS under S seconds; any other
// value stops the program with one line and exit code 2.
TEST(TestServerProgram, StallTakesMillisecondsAtSecondsAndRefusesTheRest) {
    BotProcess help({"--help"}, {0, 0}, KEL_TESTSERVER_BINARY);
    EXPECT_EQ(help.wait(20000), 0);
    EXPECT_NE(help.output().find("  --stall MS@S = fall silent for MS milliseconds every S seconds"), std::string::npos)
        << help.output();
    for (const std::string bad : {"400", "400@", "@5", "0@5", "400@0", "5000@5", "-1@5", "4x@5", "400@5s", "1@99999999999"}) {
        BotProcess server({"--port", std::to_string(freeUdpPort()), "--stall", bad}, {0, 0}, KEL_TESTSERVER_BINARY);
        EXPECT_EQ(server.wait(20000), 2) << bad;
        EXPECT_EQ(server.output(), "") << bad;
        EXPECT_EQ(server.errors(), "kel_testserver: --stall needs MS@S, whole numbers from 1 with MS under S seconds, got \"" +
                                       bad + "\"\n");
    }
    const std::string port = std::to_string(freeUdpPort());
    BotProcess good({"--port", port, "--stall", "4999@5"}, {0, 0}, KEL_TESTSERVER_BINARY);
    EXPECT_TRUE(good.waitForOutput("kel_testserver listening on 127.0.0.1:" + port + "\n", 20000)) << good.errors();
    good.interrupt();
    EXPECT_EQ(good.wait(20000), 0);
}

TEST(TestServerProgram, PrintsWhatAClientSaysEscapedOnItsOwnLine) {
    const std::string port = std::to_string(freeUdpPort());
    BotProcess server({"--port", port}, {0, 0}, KEL_TESTSERVER_BINARY);
    ASSERT_TRUE(server.waitForOutput("listening", 5000)) << server.errors();
    const RunResult bot =
        runBot({"--port", port, "--seconds", "2", "--chat", "\x1b[31mRED\nkel_testserver: 0 connected (forged)"});
    EXPECT_EQ(bot.exitCode, 0);
    ASSERT_TRUE(server.waitForOutput("Bot says", 5000)) << server.output();
    server.interrupt();
    EXPECT_EQ(server.wait(5000), 0);
    const std::string out = server.output();
    EXPECT_NE(out.find("\nBot says '\\x1b[31mRED\\x0akel_testserver: 0 connected (forged)'\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    for (const std::string& line : splitLines(out)) EXPECT_FALSE(line.starts_with("kel_testserver: 0 connected"));
}

// More bots than are served at once, each downloading the folder: every one
// gets it whole and none loses its link.
TEST(TestServerProgram, ServesTheFilesToAHundredAndTwentyBots) {
    TempFolder folder;
    folder.write("index.html", std::string(20000, 'i'));
    folder.write("app.js", std::string(70000, 'a'));
    folder.write("img/logo.png", std::string(5000, 'p'));
    const std::string port = std::to_string(freeUdpPort());
    BotProcess server({"--port", port, "--files", folder.path}, {0, 0}, KEL_TESTSERVER_BINARY);
    ASSERT_TRUE(server.waitForOutput("listening", 5000)) << server.errors();
    const RunResult bots = runBot({"--port", port, "--count", "120", "--files", "--seconds", "8", "--summary"}, 30000);
    EXPECT_EQ(bots.exitCode, 0);
    const std::vector<std::string> lines = splitLines(bots.out);
    const auto done = [](const std::string& l) { return l.find("] web UI files: 3 ok, 0 bad, 92 KB in ") != l.npos; };
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), done), 120) << bots.out;
    EXPECT_NE(bots.err.find("  links: 0 failed to connect, 0 ended by the server, 0 timed out, 0 dropped, 0 reconnected\n"),
              std::string::npos)
        << bots.err;
    server.interrupt();
    EXPECT_EQ(server.wait(5000), 0);
}

// A server that loses every answer: its summary counts them, and the bots'
// Hellos, sent less than 5 s before the end, are still waiting then.
TEST(TestServerProgram, LosesTheAnswersItIsToldToAndChecksItsFaultOptions) {
    const std::string port = std::to_string(freeUdpPort());
    BotProcess server({"--port", port, "--lose-answers", "100%", "--answer-delay", "20", "--summary-every", "1"},
                      {0, 0}, KEL_TESTSERVER_BINARY);
    ASSERT_TRUE(server.waitForOutput("kel_testserver listening on 127.0.0.1:" + port + "\n", 20000)) << server.errors();
    const RunResult bots = runBot({"--port", port, "--count", "2", "--seconds", "2", "--summary"});
    EXPECT_EQ(bots.exitCode, 0);
    EXPECT_NE(bots.err.find("\n    unanswered 0, and 2 still waiting at the end (hello 2)\n"), std::string::npos)
        << bots.err;
    ASSERT_TRUE(server.waitForOutput("; answers lost: 2\n", 20000)) << server.output();
    EXPECT_NE(server.output().find("client 2 gets no answer to its Hello (--lose-answers)\n"), std::string::npos);
    server.interrupt();
    EXPECT_EQ(server.wait(20000), 0);

    const struct {
        std::vector<std::string> args;
        const char* error;
    } bad[] = {
        {{"--answer-delay", "fast"},
         "kel_testserver: --answer-delay needs milliseconds from 0 to 60000, got \"fast\"\n"},
        {{"--answer-delay", "-1"}, "kel_testserver: --answer-delay needs milliseconds from 0 to 60000, got \"-1\"\n"},
        {{"--answer-delay", "60001"},
         "kel_testserver: --answer-delay needs milliseconds from 0 to 60000, got \"60001\"\n"},
        {{"--lose-answers", "101%"}, "kel_testserver: --lose-answers needs a per cent from 0 to 100, got \"101%\"\n"},
        {{"--lose-answers", "half"}, "kel_testserver: --lose-answers needs a per cent from 0 to 100, got \"half\"\n"},
        {{"--lose-answers", "5%%"}, "kel_testserver: --lose-answers needs a per cent from 0 to 100, got \"5%%\"\n"},
        {{"--port", "28970x"}, "kel_testserver: --port needs a whole number from 0 to 65535, got \"28970x\"\n"},
        {{"--port", "65536"}, "kel_testserver: --port needs a whole number from 0 to 65535, got \"65536\"\n"},
        {{"--summary-every", "0"}, "kel_testserver: --summary-every needs a whole number from 1 to 86400, got \"0\"\n"},
        {{"--hostile", "-5"}, "kel_testserver: --hostile needs a whole number from 0 to 10000, got \"-5\"\n"},
        {{"--slots", "0"}, "kel_testserver: --slots needs a whole number from 1 to 4095, got \"0\"\n"},
        {{"--slots", "4096"}, "kel_testserver: --slots needs a whole number from 1 to 4095, got \"4096\"\n"},
        // A mistake is named in one line, not buried under the usage.
        {{"--bogus"}, "kel_testserver: unknown argument '--bogus'; kel_testserver --help lists the options\n"},
        {{"--coop", "stray"}, "kel_testserver: unknown argument 'stray'; kel_testserver --help lists the options\n"},
        {{"--coop", "--port"}, "kel_testserver: --port needs a value; kel_testserver --help lists the options\n"},
    };
    for (const auto& c : bad) {
        BotProcess misused(c.args, {0, 0}, KEL_TESTSERVER_BINARY);
        EXPECT_EQ(misused.wait(20000), 2) << c.args.back();
        EXPECT_EQ(misused.errors(), c.error);
        EXPECT_EQ(misused.output(), "");
    }
}

}  // namespace
}  // namespace kel::test
