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
#include "tests/support.h"

namespace kel {
namespace {

using test::boundLoopbackSocket;
using test::loopbackAddress;
using test::portOf;

// The text of the next datagram at fd, or "" after a second.
std::string receive(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) != 1) return "";
    char bytes[64];
    const ssize_t n = recv(fd, bytes, sizeof bytes, 0);
    return n > 0 ? std::string(bytes, static_cast<size_t>(n)) : "";
}

TEST(SendBatch, AFixedSocketSendsAndClosesWithItsOwner) {
    SendBatch batch;
    std::string why;
    if (!batch.start(why)) GTEST_SKIP() << "no io_uring here: " << why;
    const int sink = boundLoopbackSocket(SOCK_DGRAM);
    const int sender = boundLoopbackSocket(SOCK_DGRAM);
    ASSERT_GE(sink, 0);
    ASSERT_GE(sender, 0);
    const uint16_t senderPort = portOf(sender);
    ASSERT_TRUE(batch.fix(sender));

    const auto send = [&](int fd, bool fixed, const char* text) {
        iovec part{const_cast<char*>(text), std::strlen(text)};
        const sockaddr_in to = loopbackAddress(portOf(sink));
        ASSERT_TRUE(batch.queue(fd, fixed, &to, &part, 1));
        ASSERT_TRUE(batch.submit());
    };
    send(sender, true, "fixed");
    EXPECT_EQ(receive(sink), "fixed");
    send(sender, false, "by descriptor");
    EXPECT_EQ(receive(sink), "by descriptor");

    // The table holds its own reference: only when the socket leaves it
    // does closing it free its port.
    batch.unfix(sender);
    close(sender);
    const int again = boundLoopbackSocket(SOCK_DGRAM, senderPort);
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
    int sink = boundLoopbackSocket(SOCK_DGRAM);
    ASSERT_GE(sink, 0);
    const uint16_t port = portOf(sink);
    const int sender = boundLoopbackSocket(SOCK_DGRAM);
    const sockaddr_in to = loopbackAddress(port);
    ASSERT_EQ(connect(sender, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    const auto send = [&](const char* text) {
        iovec part{const_cast<char*>(text), std::strlen(text)};
        ASSERT_TRUE(batch.queue(sender, false, nullptr, &part, 1));
        ASSERT_TRUE(batch.submit());
    };
    send("before");
    EXPECT_EQ(receive(sink), "before");
    close(sink);
    send("while gone");
    ASSERT_TRUE(errorPending(sender));
    sink = boundLoopbackSocket(SOCK_DGRAM, port);
    ASSERT_GE(sink, 0);
    send("back");
    EXPECT_EQ(receive(sink), "back");
    EXPECT_EQ(refused, 0u);
    close(sender);
    close(sink);
}

TEST(SendBatch, NoTableBeforeTheRingStarts) {
    SendBatch batch;
    const int fd = boundLoopbackSocket(SOCK_DGRAM);
    EXPECT_FALSE(batch.fix(fd));
    close(fd);
}

}  // namespace
}  // namespace kel
