// The socket layer connects a bot's socket to the address of its first
// datagram: the datagrams and the answers pass as on an unconnected socket,
// a port unreachable that an earlier datagram met costs neither a datagram
// nor a failed receive nor a wake-up as if the server had spoken, and a
// datagram to another address unties the socket.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/readiness.h"
#include "platform/socket_layer.h"
#include "tests/udp_sockets.h"

namespace kel::test {
namespace {

struct Bot {
    SocketLayer& layer = SocketLayer::instance();
    int fd = boundSocket(0, SOCK_NONBLOCK);
    static inline uint64_t lost = 0;

    Bot() {
        lost = 0;
        layer.countLossesIn(lost);
        layer.attach(fd, nullptr);
    }
    ~Bot() {
        layer.detach(fd);
        close(fd);
    }
    void send(uint16_t port, const char* text) {
        ENetAddress to{};
        to.host = htonl(INADDR_LOOPBACK);
        to.port = port;
        ENetBuffer part{const_cast<char*>(text), std::strlen(text)};
        EXPECT_EQ(layer.send(fd, &to, &part, 1), static_cast<int>(part.dataLength));
        layer.flush(nowMs());
    }
    // What the layer gives ENet: the datagram's text and sender's port, or
    // the call's result when it is not a datagram.
    std::string receive(uint16_t* from = nullptr) {
        char bytes[64];
        ENetBuffer into{bytes, sizeof bytes};
        ENetAddress address{};
        const int n = layer.receive(fd, &address, &into, 1);
        if (from) *from = address.port;
        return n > 0 ? std::string(bytes, static_cast<size_t>(n)) : "result " + std::to_string(n);
    }
    bool connectedTo(uint16_t port) const {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && ntohs(peer.sin_port) == port;
    }
};

// Each case with plain sends and with batched ones; batching, once started,
// stays for the process (ctest runs each case in one of its own).
class SocketLayerTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        std::string why;
        if (GetParam() && !SocketLayer::instance().startBatching(why)) GTEST_SKIP() << "no io_uring here: " << why;
        if (!GetParam() && SocketLayer::instance().batching()) GTEST_SKIP() << "this process batches already";
    }
};

TEST_P(SocketLayerTest, ABotsSocketIsConnectedToItsServerAndAnswersPass) {
    Bot bot;
    const int server = boundSocket();
    const uint16_t port = portOf(server);
    bot.send(port, "hello");
    EXPECT_EQ(take(server), "hello");
    EXPECT_TRUE(bot.connectedTo(port));

    sockaddr_in back{};
    back.sin_family = AF_INET;
    back.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    back.sin_port = htons(portOf(bot.fd));
    ASSERT_EQ(sendto(server, "welcome", 7, 0, reinterpret_cast<sockaddr*>(&back), sizeof back), 7);
    ASSERT_TRUE(readable(bot.fd));
    uint16_t from = 0;
    EXPECT_EQ(bot.receive(&from), "welcome");
    EXPECT_EQ(from, port);
    EXPECT_EQ(bot.receive(), "result 0");
    EXPECT_EQ(Bot::lost, 0u);
    close(server);
}

// The server went away and came back on its port: the port unreachable of
// what was sent meanwhile fails neither the next send nor the next receive.
TEST_P(SocketLayerTest, APortUnreachableCostsNoDatagramAndNoFailedReceive) {
    Bot bot;
    int server = boundSocket();
    const uint16_t port = portOf(server);
    bot.send(port, "before");
    EXPECT_EQ(take(server), "before");
    const auto goAway = [&] {
        close(server);
        bot.send(port, "while gone");
        ASSERT_TRUE(readable(bot.fd, 0)) << "no port unreachable came back";
        server = boundSocket(port);
        ASSERT_GE(server, 0);
    };
    goAway();
    bot.send(port, "back");
    EXPECT_EQ(take(server), "back");
    goAway();
    EXPECT_EQ(bot.receive(), "result 0");
    EXPECT_EQ(Bot::lost, 0u);
    close(server);
}

// The fleet takes a readable socket for a server that spoke: the error
// alone must not make it one.
TEST_P(SocketLayerTest, APortUnreachableAloneIsNothingToRead) {
    Bot bot;
    int server = boundSocket();
    const uint16_t port = portOf(server);
    ReadinessSet set;
    set.add(bot.fd, 7);
    std::vector<uint32_t> keys;
    bot.send(port, "hello");
    EXPECT_EQ(take(server), "hello");
    close(server);
    bot.send(port, "while gone");
    ASSERT_TRUE(readable(bot.fd, 0)) << "no port unreachable came back";
    set.readable(keys);
    EXPECT_TRUE(keys.empty());

    server = boundSocket(port);
    ASSERT_GE(server, 0);
    sockaddr_in back{};
    back.sin_family = AF_INET;
    back.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    back.sin_port = htons(portOf(bot.fd));
    ASSERT_EQ(sendto(server, "spoke", 5, 0, reinterpret_cast<sockaddr*>(&back), sizeof back), 5);
    ASSERT_TRUE(readable(bot.fd));
    set.readable(keys);
    EXPECT_EQ(keys, std::vector<uint32_t>{7});
    EXPECT_EQ(bot.receive(), "spoke");
    set.remove(bot.fd);
    close(server);
}

// A datagram to another address: the socket takes datagrams from anyone again.
TEST_P(SocketLayerTest, ADatagramToAnotherAddressUntiesTheSocket) {
    Bot bot;
    const int first = boundSocket();
    const int second = boundSocket();
    bot.send(portOf(first), "one");
    EXPECT_EQ(take(first), "one");
    bot.send(portOf(second), "two");
    EXPECT_EQ(take(second), "two");
    EXPECT_FALSE(bot.connectedTo(portOf(first)));

    sockaddr_in back{};
    back.sin_family = AF_INET;
    back.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    back.sin_port = htons(portOf(bot.fd));
    ASSERT_EQ(sendto(second, "from two", 8, 0, reinterpret_cast<sockaddr*>(&back), sizeof back), 8);
    ASSERT_TRUE(readable(bot.fd));
    EXPECT_EQ(bot.receive(), "from two");
    close(first);
    close(second);
}

INSTANTIATE_TEST_SUITE_P(Sends, SocketLayerTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& mode) { return mode.param ? "Batched" : "Plain"; });

}  // namespace
}  // namespace kel::test
