// The batch's table of files: a fixed socket's datagrams arrive as any
// other's, and a socket taken out of the table closes when its owner closes it.
// A connected socket's datagram is not lost to the port unreachable that an
// earlier one met.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/send_batch.h"
#include "tests/udp_sockets.h"

namespace kel {
namespace {

using test::boundSocket;
using test::loopback;
using test::portOf;
using test::take;

TEST(SendBatch, AFixedSocketSendsAndClosesWithItsOwner) {
    SendBatch batch;
    std::string why;
    if (!batch.start(why)) GTEST_SKIP() << "no io_uring here: " << why;
    const int sink = boundSocket();
    const int sender = boundSocket();
    ASSERT_GE(sink, 0);
    ASSERT_GE(sender, 0);
    const uint16_t senderPort = portOf(sender);
    ASSERT_TRUE(batch.fix(sender));

    const auto send = [&](int fd, bool fixed, const char* text) {
        iovec part{const_cast<char*>(text), std::strlen(text)};
        const sockaddr_in to = loopback(portOf(sink));
        ASSERT_TRUE(batch.queue(fd, fixed, &to, &part, 1));
        ASSERT_TRUE(batch.submit());
    };
    send(sender, true, "fixed");
    EXPECT_EQ(take(sink), "fixed");
    send(sender, false, "by descriptor");
    EXPECT_EQ(take(sink), "by descriptor");

    // The table holds its own reference: only when the socket leaves it
    // does closing it free its port.
    batch.unfix(sender);
    close(sender);
    const int again = boundSocket(senderPort);
    EXPECT_GE(again, 0) << "the port of a closed socket is still taken";
    if (again >= 0) close(again);
    close(sink);
}

// Waits until the kernel has told the socket of an error (a port unreachable).
bool errorPending(int fd) {
    pollfd p{fd, 0, 0};
    return poll(&p, 1, 1000) == 1 && (p.revents & POLLERR);
}

// A server that went away and came back on its port: the port unreachable
// of the datagram sent while it was gone fails the next send, which the
// batch makes again, as an unconnected socket would have sent it.
TEST(SendBatch, AConnectedSocketsSendOutlivesAnEarlierPortUnreachable) {
    SendBatch batch;
    std::string why;
    if (!batch.start(why)) GTEST_SKIP() << "no io_uring here: " << why;
    uint64_t refused = 0;
    batch.countRefusedIn(refused);
    int sink = boundSocket();
    ASSERT_GE(sink, 0);
    const uint16_t port = portOf(sink);
    const int sender = boundSocket();
    const sockaddr_in to = loopback(port);
    ASSERT_EQ(connect(sender, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    const auto send = [&](const char* text) {
        iovec part{const_cast<char*>(text), std::strlen(text)};
        ASSERT_TRUE(batch.queue(sender, false, nullptr, &part, 1));
        ASSERT_TRUE(batch.submit());
    };
    send("before");
    EXPECT_EQ(take(sink), "before");
    close(sink);
    send("while gone");
    ASSERT_TRUE(errorPending(sender));
    sink = boundSocket(port);
    ASSERT_GE(sink, 0);
    send("back");
    EXPECT_EQ(take(sink), "back");
    EXPECT_EQ(refused, 0u);
    close(sender);
    close(sink);
}

TEST(SendBatch, NoTableBeforeTheRingStarts) {
    SendBatch batch;
    const int fd = boundSocket();
    EXPECT_FALSE(batch.fix(fd));
    close(fd);
}

}  // namespace
}  // namespace kel
