// kel_bot --query against the stand-in server, which answers on its game port.
#include <gtest/gtest.h>

#include <regex>

#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

TEST(QueryLive, PrintsThePingAndTheServersInformation) {
    testserver::Options options;
    options.serverName = "Old Camp";
    options.slots = 12;
    LiveServer live(options);
    // The query runs no bots: a count no fleet could have is no error here.
    const RunResult r = runBot({"--port", "1", "--query", "--port", live.port(), "--count", "2147483647"});
    EXPECT_EQ(r.exitCode, 0);
    const auto lines = splitLines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("ping [0-9]+ ms"))) << lines[0];
    EXPECT_EQ(lines[1], R"({"name":"Old Camp","players":0,"slots":12,"coop":false,"version":"0.1.87-alpha"})");
    EXPECT_EQ(live.server.totals().connects, 0u);
}

TEST(QueryLive, UnresolvableHostEndsWithExitCodeOne) {
    const RunResult r = runBot({"--query", "--host", "no-such-host.invalid"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "cannot resolve no-such-host.invalid\n");
}

}  // namespace
}  // namespace kel::test
