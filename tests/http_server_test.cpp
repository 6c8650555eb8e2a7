// The HTTP server that --metrics and --web share, met over a loopback socket.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/http_server.h"
#include "tests/support.h"
#include "tests/udp_sockets.h"

namespace kel::test {
namespace {

constexpr int kWaitMs = 5000;

constexpr HttpLimits kKeptAlive{.maxConnections = 8, .maxPerAddress = 8, .requestMs = 0, .idleSeconds = 10,
                                .connectionMemory = 0, .keepAlive = true};

// News handed over from another thread, as the loop hands the dashboard its seconds.
struct News {
    std::mutex mutex;
    std::string text;
    bool last = false;
    HttpStream* parked = nullptr;
};

class NewsStream : public HttpStream {
public:
    explicit NewsStream(News& news) : news_(news) {}
    long more(char* out, size_t max) override {
        std::lock_guard<std::mutex> lock(news_.mutex);
        if (news_.text.empty()) {
            if (news_.last) return kEnd;
            news_.parked = this;
            park();
            return 0;
        }
        const size_t n = std::min(max, news_.text.size());
        std::memcpy(out, news_.text.data(), n);
        news_.text.erase(0, n);
        return static_cast<long>(n);
    }

private:
    News& news_;
};

TEST(HttpServer, AStreamThatParksIsWokenFromAnotherThreadAndEndsWhenItSays) {
    News news;
    int failure = 0;
    const auto server = HttpServer::listen(loopback(0), kKeptAlive, [&](const HttpRequest&) {
        return HttpAnswer{200, "text/event-stream", "", {{"Cache-Control", "no-store"}}, std::make_unique<NewsStream>(news)};
    }, failure);
    ASSERT_TRUE(server) << std::strerror(failure);
    std::atomic<bool> fed = false;
    // The news comes only once the stream has parked, then the end.
    std::thread loop([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        for (int turn = 0; turn < 2 && std::chrono::steady_clock::now() < end;) {
            HttpStream* woken = nullptr;
            {
                std::lock_guard<std::mutex> lock(news.mutex);
                if (news.parked) {
                    std::swap(woken, news.parked);
                    if (turn++ == 0) news.text = "data: one\n\n";
                    else news.last = true;
                }
            }
            if (woken) woken->wake();
            else std::this_thread::sleep_for(std::chrono::milliseconds(5));
            fed = turn == 2;
        }
    });
    // HTTP/1.0: the body as it is, ended by the server closing the connection.
    const std::string got = tcpExchange(server->port(), "GET /events HTTP/1.0\r\nHost: localhost\r\n\r\n", kWaitMs);
    loop.join();
    EXPECT_TRUE(fed);
    ASSERT_NE(got.find("\r\n\r\n"), std::string::npos) << got;
    EXPECT_EQ(got.substr(0, got.find("\r\n")), "HTTP/1.1 200 OK");
    EXPECT_NE(got.find("\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"), std::string::npos) << got;
    EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), "data: one\n\n");
}

TEST(HttpServer, KeepsAConnectionAliveOnlyWhenItsLimitsSayAndSeesABodyOnTheHeaders) {
    struct Case {
        bool keepAlive;
        std::string request;
        bool closes;  // "Connection: close" in the answer
        std::string body;
    };
    const Case cases[] = {
        {true, "GET /a?x=1 HTTP/1.1\r\nHost: h\r\nX-Kel: v\r\n\r\n", false, "GET /a 1 v no body"},
        {false, "GET /a?x=1 HTTP/1.1\r\nHost: h\r\nX-Kel: v\r\n\r\n", true, "GET /a 1 v no body"},
        // However long it says the body is, the answer comes on the headers.
        {true, "POST /b HTTP/1.1\r\nHost: h\r\nContent-Length: 1000000\r\n\r\nxy", true, "POST /b - - a body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        HttpLimits limits = kKeptAlive;
        limits.keepAlive = c.keepAlive;
        int failure = 0;
        const auto server = HttpServer::listen(loopback(0), limits, [](const HttpRequest& r) {
            const char* x = r.query("x");
            const char* header = r.header("X-Kel");
            return HttpAnswer{200, "text/plain", std::string(r.method) + " " + std::string(r.path) + " " + (x ? x : "-") +
                                                     " " + (header ? header : "-") + (r.hasBody ? " a body" : " no body")};
        }, failure);
        ASSERT_TRUE(server) << std::strerror(failure);
        const std::string got = tcpExchange(server->port(), c.request, kWaitMs, c.body);
        ASSERT_NE(got.find("\r\n\r\n"), std::string::npos) << got;
        const std::string head = got.substr(0, got.find("\r\n\r\n") + 2);
        EXPECT_EQ(head.substr(0, head.find("\r\n")), "HTTP/1.1 200 OK");
        EXPECT_EQ(head.find("\r\nConnection: close\r\n") != std::string::npos, c.closes) << head;
        EXPECT_NE(head.find("\r\nContent-Type: text/plain\r\n"), std::string::npos) << head;
        EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), c.body);
    }
}

}  // namespace
}  // namespace kel::test
