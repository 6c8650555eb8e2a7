// Prometheus's view of a run: /metrics scraped over HTTP while the bots run.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

// The body of GET /metrics, or empty when nothing answers.
std::string scrape(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "GET /metrics HTTP/1.0\r\nHost: localhost\r\n\r\n";
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[65536];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) response.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    const size_t body = response.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : response.substr(body + 4);
}

// The value of one series of the exposition; -1 when it is not there.
double valueOf(const std::string& exposition, const std::string& series) {
    for (const std::string& line : splitLines(exposition)) {
        if (line.rfind(series + " ", 0) == 0) return std::stod(line.substr(series.size() + 1));
    }
    return -1;
}

TEST(Metrics, ScrapedDuringARunTheyAreValidAndGrow) {
    LiveServer live;
    const uint16_t port = freeTcpPort();
    BotProcess bot({"--port", live.port(), "--count", "3", "--seconds", "6", "--metrics",
                    "127.0.0.1:" + std::to_string(port)});
    const std::string inWorld = R"(kel_bot_bots{state="in_world"})";
    const std::string states = R"(kel_bot_messages_sent_total{type="PlayerState"})";
    std::string first;
    ASSERT_TRUE(live.server.waitFor([&](const auto&) {
        first = scrape(port);
        return valueOf(first, inWorld) == 3;
    }, 8000)) << first;
    ASSERT_TRUE(live.server.waitFor([&](const auto&) { return valueOf(scrape(port), states) > valueOf(first, states); },
                                    5000));
    EXPECT_GT(valueOf(first, R"(kel_bot_welcome_seconds_count)"), 0);
    EXPECT_EQ(valueOf(first, R"(kel_bot_welcome_seconds_bucket{le="+Inf"})"), 3);

    TempFile exposition(first);
    const std::string check = "promtool check metrics < " + exposition.path() + " 2>&1";
    std::FILE* promtool = popen(check.c_str(), "r");
    ASSERT_NE(promtool, nullptr);
    std::string said;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, promtool)) > 0;) said.append(buffer, n);
    EXPECT_EQ(pclose(promtool), 0) << said << "\n" << first;
    EXPECT_EQ(bot.wait(15000), 0);
}

TEST(Metrics, AnAddressItCannotListenOnStopsItBeforeAnythingConnects) {
    LiveServer live;
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t len = sizeof addr;
    getsockname(taken, reinterpret_cast<sockaddr*>(&addr), &len);
    for (const std::string& bad : {"127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), std::string("nonsense"),
                                   std::string("127.0.0.1:"), std::string("256.1.1.1:9")}) {
        const RunResult r = runBot({"--port", live.port(), "--metrics", bad});
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_EQ(r.out, "") << bad;
        EXPECT_EQ(splitLines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("kel_bot: --metrics needs ", 0), 0u) << r.err;
    }
    close(taken);
    EXPECT_EQ(live.server.totals().connects, 0u);
}

}  // namespace
}  // namespace kel::test
