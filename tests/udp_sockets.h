#pragma once
// Plain UDP sockets on loopback for the socket layer's and the send batch's
// tests: a bound socket, its port, and the next datagram it holds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace kel::test {

inline sockaddr_in loopback(uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(port);
    return at;
}

// A UDP socket bound to the port on loopback (0: any), or -1.
inline int boundSocket(uint16_t port = 0, int flags = 0) {
    const int fd = socket(AF_INET, SOCK_DGRAM | flags, 0);
    sockaddr_in at = loopback(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline uint16_t portOf(int fd) {
    sockaddr_in at{};
    socklen_t size = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    return ntohs(at.sin_port);
}

// Whether fd has what the events ask for (or an error) within a second.
inline bool readable(int fd, short events = POLLIN) {
    pollfd p{fd, events, 0};
    return poll(&p, 1, 1000) == 1 && (p.revents & (events | POLLERR));
}

// The text of the next datagram at fd, or "" after a second.
inline std::string take(int fd) {
    if (!readable(fd)) return "";
    char bytes[64];
    const ssize_t n = recv(fd, bytes, sizeof bytes, 0);
    return n > 0 ? std::string(bytes, static_cast<size_t>(n)) : "";
}

}  // namespace kel::test
