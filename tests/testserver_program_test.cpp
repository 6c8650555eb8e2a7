// The kel_testserver program as a user runs it beside the bots.
#include <gtest/gtest.h>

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
    EXPECT_NE(bots.out.find("[Bot3] welcome: id 3, 64 slots, server 'kel_testserver' stand-in server (reconnect 30 s)"),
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

    BotProcess misused({"--bogus"}, {0, 0}, KEL_TESTSERVER_BINARY);
    EXPECT_EQ(misused.wait(20000), 2);
    EXPECT_NE(misused.errors().find("kel_testserver [--host 127.0.0.1] [--port 28970]"), std::string::npos);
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

}  // namespace
}  // namespace kel::test
