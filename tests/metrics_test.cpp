// Prometheus's view of a run: /metrics scraped over HTTP while the bots run.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "protocol/catalogue.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

// A connection to the endpoint that has sent `text`; -1 when there is none.
int sendPart(uint16_t port, const std::string& text) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads what the server sends until it ends the connection; false when it
// has not within timeoutMs.
bool readToTheEnd(int fd, int timeoutMs, std::string& received) {
    const uint64_t end = testserver::steadyMs() + static_cast<uint64_t>(timeoutMs);
    for (uint64_t now; (now = testserver::steadyMs()) < end;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(end - now)) <= 0) continue;
        char buffer[65536];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return true;
        received.append(buffer, static_cast<size_t>(n));
    }
    return false;
}

// The body of GET /metrics when the whole answer came within timeoutMs,
// otherwise empty.
std::string scrape(uint16_t port, int timeoutMs = 10000) {
    const int fd = sendPart(port, "GET /metrics HTTP/1.0\r\nHost: localhost\r\n\r\n");
    std::string response;
    const bool whole = fd >= 0 && readToTheEnd(fd, timeoutMs, response);
    if (fd >= 0) close(fd);
    const size_t body = response.find("\r\n\r\n");
    return !whole || body == std::string::npos ? std::string() : response.substr(body + 4);
}

// The value of one series of the exposition; -1 when it is not there.
double valueOf(const std::string& exposition, const std::string& series) {
    for (const std::string& line : splitLines(exposition)) {
        if (line.rfind(series + " ", 0) == 0) return std::stod(line.substr(series.size() + 1));
    }
    return -1;
}

// promtool's exit code on an exposition; what it said in `said`.
int promtoolCheck(const std::string& exposition, std::string& said) {
    TempFile file(exposition);
    const std::string check = "promtool check metrics < " + file.path() + " 2>&1";
    std::FILE* promtool = popen(check.c_str(), "r");
    if (!promtool) return -1;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, promtool)) > 0;) said.append(buffer, n);
    return pclose(promtool);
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
    // Link health and stalls: the shares as ratios, a whole window under 1.
    EXPECT_EQ(valueOf(first, "kel_bot_stalled_bots"), 0);
    EXPECT_EQ(valueOf(first, "kel_bot_timeouts_total"), 0);
    EXPECT_EQ(valueOf(first, "kel_bot_stalls_total"), 0);
    const double samples = valueOf(first, "kel_bot_packet_throttle_ratio_count");
    EXPECT_GE(samples, 3);
    EXPECT_EQ(valueOf(first, R"(kel_bot_packet_throttle_ratio_bucket{le="1"})"), samples);
    EXPECT_GT(valueOf(first, "kel_bot_packet_throttle_ratio_sum"), 0);
    EXPECT_LE(valueOf(first, "kel_bot_packet_throttle_ratio_sum"), samples);
    EXPECT_EQ(valueOf(first, R"(kel_bot_packet_loss_ratio_bucket{le="0.0001"})"), samples) << "no loss on loopback";
    // The answers of every kind of request in one family, labelled.
    EXPECT_EQ(valueOf(first, R"(kel_bot_answer_seconds_count{request="hello"})"), 3);
    EXPECT_EQ(valueOf(first, R"(kel_bot_answer_seconds_count{request="take"})"), 0);
    EXPECT_EQ(valueOf(first, R"(kel_bot_unanswered_total{request="hello"})"), 0);

    std::string said;
    EXPECT_EQ(promtoolCheck(first, said), 0) << said << "\n" << first;
    EXPECT_EQ(bot.wait(15000), 0);
}

TEST(Metrics, AnAddressItCannotListenOnStopsItBeforeAnythingConnects) {
    LiveServer live;
    const TakenTcpPort taken;
    for (const std::string& bad : {taken.address(), std::string("nonsense"),
                                   std::string("127.0.0.1:"), std::string("256.1.1.1:9")}) {
        const RunResult r = runBot({"--port", live.port(), "--metrics", bad});
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_EQ(r.out, "") << bad;
        EXPECT_EQ(splitLines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("kel_bot: --metrics needs ", 0), 0u) << r.err;
    }
    EXPECT_EQ(live.server.totals().connects, 0u);
}

// One client sends half a request and waits; two more trickle theirs, a
// header line every 200 ms. Scrapes are answered within a second all the
// while, and the endpoint drops all three in the end.
TEST(Metrics, ClientsThatHoldARequestHoldUpNoScrape) {
    LiveServer live;
    const uint16_t port = freeTcpPort();
    BotProcess bot({"--port", live.port(), "--seconds", "30", "--metrics", "127.0.0.1:" + std::to_string(port)});
    const std::string inWorld = R"(kel_bot_bots{state="in_world"})";
    ASSERT_TRUE(live.server.waitFor([&](const auto&) { return valueOf(scrape(port), inWorld) == 1; }, 10000));

    const int stuck = sendPart(port, "GET /metrics HTTP/1.1\r\nHost: localhost\r\n");
    ASSERT_GE(stuck, 0);
    std::atomic<int> dropped{0};
    std::vector<std::thread> tricklers;
    for (int i = 0; i < 2; ++i) {
        const int fd = sendPart(port, "GET /metrics HTTP/1.1\r\n");
        ASSERT_GE(fd, 0);
        tricklers.emplace_back([fd, &dropped] {
            std::string received;
            for (int line = 0; line < 50; ++line) {
                if (readToTheEnd(fd, 200, received)) {
                    ++dropped;
                    break;
                }
                send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
            }
            close(fd);
        });
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(valueOf(scrape(port, 1000), inWorld), 1) << "scrape " << i;
    std::string received;
    EXPECT_TRUE(readToTheEnd(stuck, 10000, received));
    close(stuck);
    for (std::thread& t : tricklers) t.join();
    EXPECT_EQ(dropped.load(), 2);
    bot.interrupt();
    EXPECT_EQ(bot.wait(10000), 0);
}

// A local process holds 64 connections open, half of them idle and half
// with a request begun, and opens each again as soon as it is dropped. The
// scrapes are answered all the while.
TEST(Metrics, SixtyFourHeldConnectionsHoldUpNoScrape) {
    LiveServer live;
    const uint16_t port = freeTcpPort();
    BotProcess bot({"--port", live.port(), "--seconds", "60", "--metrics", "127.0.0.1:" + std::to_string(port)});
    const std::string inWorld = R"(kel_bot_bots{state="in_world"})";
    ASSERT_TRUE(live.server.waitFor([&](const auto&) { return valueOf(scrape(port), inWorld) == 1; }, 10000));

    std::atomic<bool> stop{false};
    std::atomic<int> held{0};
    std::thread holder([&] {
        std::vector<int> fds(64, -1);
        while (!stop) {
            int open = 0;
            for (size_t i = 0; i < fds.size(); ++i) {
                pollfd p{fds[i], POLLIN, 0};
                if (fds[i] >= 0 && poll(&p, 1, 0) > 0) {  // dropped (or answered): at once again
                    close(fds[i]);
                    fds[i] = -1;
                }
                if (fds[i] < 0) fds[i] = sendPart(port, i % 2 == 0 ? "" : "GET /metrics HTTP/1.1\r\nHost: x\r\n");
                open += fds[i] >= 0;
            }
            held = open;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (const int fd : fds) if (fd >= 0) close(fd);
    });
    ASSERT_TRUE(live.server.waitFor([&](const auto&) { return held.load() == 64; }, 5000));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(valueOf(scrape(port, 3000), inWorld), 1) << "scrape " << i;
    stop = true;
    holder.join();
    bot.interrupt();
    EXPECT_EQ(bot.wait(10000), 0);
}

// More connections than the process has files left for: the endpoint takes
// what fits, drops them in their second, and answers the scrapes again.
TEST(Metrics, AServerOutOfFileDescriptorsServesAgainOnceTheyAreBack) {
    LiveServer live;
    const uint16_t port = freeTcpPort();
    BotProcess bot({"--port", live.port(), "--count", "20", "--seconds", "60", "--metrics",
                    "127.0.0.1:" + std::to_string(port)},
                   {64, 4096});
    const std::string inWorld = R"(kel_bot_bots{state="in_world"})";
    ASSERT_TRUE(live.server.waitFor([&](const auto&) { return valueOf(scrape(port), inWorld) == 20; }, 10000));
    std::vector<int> held;
    for (int i = 0; i < 96; ++i) {
        const int fd = sendPart(port, "");
        if (fd >= 0) held.push_back(fd);
    }
    EXPECT_EQ(held.size(), 96u);
    EXPECT_TRUE(live.server.waitFor([&](const auto&) { return valueOf(scrape(port, 1000), inWorld) == 20; }, 15000));
    for (const int fd : held) close(fd);
    bot.interrupt();
    EXPECT_EQ(bot.wait(10000), 0);
}

// The endpoint's connections never take a bot's socket: with a soft limit
// of open files that fits the bots, bots that open their links, and open
// them again, while a local process keeps every connection the endpoint
// takes find their sockets.
TEST(Metrics, HeldConnectionsLeaveTheBotsTheirSockets) {
    LiveServer live;
    const uint16_t port = freeTcpPort();
    BotProcess bot({"--port", live.port(), "--count", "20", "--drop-link", "1:1", "--seconds", "30", "--metrics",
                    "127.0.0.1:" + std::to_string(port)},
                   {64, 4096});
    std::atomic<bool> stop{false};
    std::thread holder([&] {
        std::vector<int> fds(96, -1);  // as many as the endpoint takes from one address
        while (!stop) {
            for (int& fd : fds) {
                pollfd p{fd, POLLIN, 0};
                if (fd >= 0 && poll(&p, 1, 0) > 0) {  // dropped: at once again
                    close(fd);
                    fd = -1;
                }
                if (fd < 0) fd = sendPart(port, "");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (const int fd : fds) if (fd >= 0) close(fd);
    });
    const auto again = [&] {
        size_t n = 0;
        for (const std::string& line : splitLines(bot.output())) n += line.ends_with("connects again with the resume token");
        return n;
    };
    EXPECT_TRUE(live.waitForCount(msg::EnterWorld, 20, 10000)) << bot.output().substr(0, 3000);
    const bool back = live.server.waitFor([&](const auto&) { return again() == 20; }, 15000);
    stop = true;
    holder.join();
    EXPECT_TRUE(back) << again() << " of 20";
    EXPECT_EQ(bot.output().find("this bot stops"), std::string::npos) << bot.output().substr(0, 3000);
    bot.interrupt();
    EXPECT_EQ(bot.wait(10000), 0);
}

// Port 0 takes a free port, and the one line on standard error says which.
TEST(Metrics, PortZeroSaysThePortItTook) {
    LiveServer live;
    BotProcess bot({"--port", live.port(), "--seconds", "30", "--metrics", "127.0.0.1:0"});
    const std::string prefix = "kel_bot: metrics at http://127.0.0.1:";
    std::string line;
    ASSERT_TRUE(live.server.waitFor([&](const auto&) {
        for (const std::string& l : splitLines(bot.errors())) if (l.rfind(prefix, 0) == 0) line = l;
        return !line.empty();
    }, 10000)) << bot.errors();
    const std::string suffix = "/metrics";
    ASSERT_EQ(line.substr(line.size() - suffix.size()), suffix) << line;
    const std::string digits = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << line;
    const auto taken = static_cast<uint16_t>(std::stoul(digits));
    EXPECT_NE(taken, 0);
    EXPECT_TRUE(live.server.waitFor([&](const auto&) {
        return valueOf(scrape(taken), R"(kel_bot_bots{state="in_world"})") == 1;
    }, 10000));
    bot.interrupt();
    EXPECT_EQ(bot.wait(10000), 0);
    EXPECT_EQ(splitLines(bot.errors()).size(), 1u) << bot.errors();
}

// Addresses it cannot serve: one exact line each, exit 2, nothing connects.
TEST(Metrics, AddressesItCannotServeHaveOneClearLine) {
    LiveServer live;
    const TakenTcpPort taken;
    const std::string& busy = taken.address();
    const std::string two = "127.0.0.1:" + std::to_string(freeTcpPort()) + ",127.0.0.1:" + std::to_string(freeTcpPort());
    const struct {
        std::string value, line;
    } cases[] = {
        {busy, "kel_bot: --metrics needs a free port, got \"" + busy + "\", which another program listens on"},
        {two, "kel_bot: --metrics needs one address HOST:PORT, got \"" + two + "\""},
        {"127.0.0.1:65536", "kel_bot: --metrics needs a port from 0 to 65535, got \"127.0.0.1:65536\""},
        {"127.0.0.1:9x", "kel_bot: --metrics needs a port from 0 to 65535, got \"127.0.0.1:9x\""},
        {"\x1b]0;owned\x07:1\n", "kel_bot: --metrics needs a port from 0 to 65535, got \"\\x1b]0;owned\\x07:1\\x0a\""},
        {"192.0.2.1:9464", "kel_bot: --metrics needs an address of this machine, got \"192.0.2.1:9464\""},
    };
    for (const auto& c : cases) {
        // A coordinated run opens its endpoint before it starts a worker.
        for (const bool workers : {false, true}) {
            std::vector<std::string> args{"--port", live.port(), "--metrics", c.value};
            if (workers) args.insert(args.end(), {"--workers", "2"});
            const RunResult r = runBot(args);
            EXPECT_EQ(r.exitCode, 2) << c.value << " " << workers;
            EXPECT_EQ(r.out, "") << c.value << " " << workers;
            EXPECT_EQ(r.err, c.line + "\n") << workers;
        }
    }
    EXPECT_EQ(live.server.totals().connects, 0u);
}

// A coordinated run serves the whole fleet's figures, merged from its
// shards', under the names one process uses, and each shard's bots by state.
TEST(Metrics, AWorkersRunServesTheMergedFiguresOfTheFleet) {
    LiveServer live;
    const uint16_t port = freeTcpPort();
    BotProcess bot({"--port", live.port(), "--workers", "2", "--count", "6", "--seconds", "6", "--metrics",
                    "127.0.0.1:" + std::to_string(port)});
    const std::string inWorld = R"(kel_bot_bots{state="in_world"})";
    std::string seen;
    ASSERT_TRUE(live.server.waitFor([&](const auto&) {
        seen = scrape(port);
        return valueOf(seen, inWorld) == 6;
    }, 15000)) << seen << bot.errors();
    EXPECT_EQ(valueOf(seen, R"(kel_bot_shard_bots{shard="1",state="in_world"})"), 3) << seen;
    EXPECT_EQ(valueOf(seen, R"(kel_bot_shard_bots{shard="2",state="in_world"})"), 3) << seen;
    EXPECT_EQ(valueOf(seen, R"(kel_bot_shard_bots{shard="2",state="connecting"})"), 0) << seen;
    EXPECT_EQ(valueOf(seen, R"(kel_bot_welcome_seconds_bucket{le="+Inf"})"), 6) << seen;
    EXPECT_EQ(valueOf(seen, R"(kel_bot_answer_seconds_count{request="hello"})"), 6) << seen;
    EXPECT_EQ(valueOf(seen, "kel_bot_stalled_bots"), 0) << seen;
    // The counters go on growing: the figures are merged anew each second.
    const std::string states = R"(kel_bot_messages_sent_total{type="PlayerState"})";
    ASSERT_TRUE(live.server.waitFor([&](const auto&) { return valueOf(scrape(port), states) > valueOf(seen, states); },
                                    5000));
    std::string said;
    EXPECT_EQ(promtoolCheck(seen, said), 0) << said << "\n" << seen;
    EXPECT_EQ(bot.wait(20000), 0) << bot.errors();
    EXPECT_NE(bot.errors().find("kel_bot: metrics at http://127.0.0.1:" + std::to_string(port) + "/metrics\n"),
              std::string::npos) << bot.errors();
}

}  // namespace
}  // namespace kel::test
