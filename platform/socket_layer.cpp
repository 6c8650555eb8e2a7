#include "platform/socket_layer.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/clock.h"

namespace kel {
namespace {

// ENet hands its gather list to sendmsg as it is; so does this layer.
static_assert(sizeof(ENetBuffer) == sizeof(iovec) && offsetof(ENetBuffer, data) == offsetof(iovec, iov_base) &&
              offsetof(ENetBuffer, dataLength) == offsetof(iovec, iov_len));

using SendFn = int (*)(ENetSocket, const ENetAddress*, const ENetBuffer*, size_t);
using ReceiveFn = int (*)(ENetSocket, ENetAddress*, ENetBuffer*, size_t);

// libenet's own functions: the next definitions after this program's.
SendFn realSend() {
    static const auto fn = reinterpret_cast<SendFn>(dlsym(RTLD_NEXT, "enet_socket_send"));
    return fn;
}
ReceiveFn realReceive() {
    static const auto fn = reinterpret_cast<ReceiveFn>(dlsym(RTLD_NEXT, "enet_socket_receive"));
    return fn;
}

constexpr size_t kMaxDescriptors = size_t{1} << 20;

size_t descriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max == RLIM_INFINITY) return kMaxDescriptors;
    return std::min<size_t>(limit.rlim_max, kMaxDescriptors);
}

// The first `size` bytes of a gather list, in one piece.
void gather(const ENetBuffer* buffers, size_t count, size_t size, std::vector<uint8_t>& out) {
    out.clear();
    for (size_t i = 0; i < count && out.size() < size; ++i) {
        const size_t n = std::min(buffers[i].dataLength, size - out.size());
        const auto* bytes = static_cast<const uint8_t*>(buffers[i].data);
        out.insert(out.end(), bytes, bytes + n);
    }
}

uint64_t nowUs() { return nowMs() * 1000; }

// ENet's address (host in network order, port in host order) as the kernel's.
sockaddr_in socketAddress(uint32_t host, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = host;
    to.sin_port = htons(port);
    return to;
}

size_t bytesOf(const ENetBuffer* buffers, size_t count) {
    size_t size = 0;
    for (size_t i = 0; i < count; ++i) size += buffers[i].dataLength;
    return size;
}

// libenet's receive. A connected socket hears here of the port unreachable
// that an earlier datagram met, which an unconnected one never does: the
// call cleared it, and the socket is read again.
int receiveFrom(bool connected, int fd, ENetAddress* address, ENetBuffer* buffers, size_t count) {
    const int r = realReceive()(fd, address, buffers, count);
    return r < 0 && connected && errno == ECONNREFUSED ? realReceive()(fd, address, buffers, count) : r;
}

}  // namespace

SocketLayer& SocketLayer::instance() {
    static SocketLayer layer;
    return layer;
}

SocketLayer::Entry* SocketLayer::entry(int fd) const {
    const size_t size = size_.load(std::memory_order_acquire);
    if (fd < 0 || static_cast<size_t>(fd) >= size) return nullptr;
    Entry* e = entries_.load(std::memory_order_relaxed) + fd;
    return e->attached ? e : nullptr;
}

void SocketLayer::attach(int fd, LinkConditioner* conditioner) {
    if (!entries_.load(std::memory_order_relaxed)) {
        const size_t size = descriptorLimit();
        entries_.store(static_cast<Entry*>(std::calloc(size, sizeof(Entry))), std::memory_order_relaxed);
        size_.store(entries_.load() ? size : 0, std::memory_order_release);
    }
    if (fd < 0 || static_cast<size_t>(fd) >= size_.load()) return;
    entries_.load()[fd] = {conditioner, true, false, false, batching() && batch_.fix(fd), false, false, {}};
}

void SocketLayer::detach(int fd) {
    Entry* e = entry(fd);
    if (!e) return;
    // The batch may hold this socket's datagrams: they go before it closes.
    if (batching() && !batch_.empty() && !batch_.submit()) stopBatching();
    if (e->conditioner) {
        e->conditioner->up.clear(nowUs());
        e->conditioner->down.clear(nowUs());
    }
    if (e->pending) pending_.erase(std::find(pending_.begin(), pending_.end(), fd));
    if (e->fixed) batch_.unfix(fd);
    *e = {};
}

bool SocketLayer::interposed(std::string& why) {
    if (!realSend() || !realReceive()) {
        why = "libenet's socket functions cannot be found behind this program's";
        return false;
    }
    ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!host) {
        why = "no ENet host for the probe";
        return false;
    }
    // Kept back when the seam works; refused by the kernel (a broadcast
    // without permission) when it does not, so nothing leaves either way.
    ENetAddress nowhere{};
    nowhere.host = ENET_HOST_BROADCAST;
    nowhere.port = 9;
    enet_host_connect(host, &nowhere, 1, 0);
    attach(host->socket, nullptr);
    if (Entry* e = entry(host->socket)) e->probe = true;
    probeSeen_ = false;
    enet_host_flush(host);
    detach(host->socket);
    enet_host_destroy(host);
    if (!probeSeen_) why = "libenet's sends do not come through this program (the seam is not exported)";
    return probeSeen_;
}

bool SocketLayer::startBatching(std::string& why) {
    if (batching()) return true;
    return interposed(why) && batch_.start(why);
}

void SocketLayer::stopBatching() {
    if (std::exchange(batchStopped_, true)) return;
    std::fprintf(stderr, "kel_bot: io_uring stopped taking the bots' sends (%s): sending plainly from now on\n",
                 batch_.failure().c_str());
}

bool SocketLayer::toPeer(int fd, Entry& e, uint32_t host, uint16_t port) {
    const auto same = [&] { return e.peer.sin_addr.s_addr == host && e.peer.sin_port == htons(port); };
    if (!e.placed) {
        e.placed = true;
        // A broadcast (ENet's search of the local network) is answered from
        // other addresses: such a socket stays unconnected.
        e.peer = socketAddress(host, port);
        e.connected = host != ENET_HOST_BROADCAST && host != ENET_HOST_ANY &&
                      connect(fd, reinterpret_cast<const sockaddr*>(&e.peer), sizeof e.peer) == 0;
    } else if (e.connected && !same()) {
        // Another address: the socket goes back to taking datagrams from anyone.
        sockaddr none{};
        none.sa_family = AF_UNSPEC;
        connect(fd, &none, sizeof none);
        e.connected = false;
    }
    return e.connected && same();
}

void SocketLayer::transmit(int fd, Entry& e, const HeldDatagram& d) {
    ENetBuffer buffer{const_cast<uint8_t*>(d.bytes.data()), d.bytes.size()};
    const bool connected = toPeer(fd, e, d.host, d.port);
    if (batching()) {
        const sockaddr_in to = socketAddress(d.host, d.port);
        if (batch_.queue(fd, e.fixed, connected ? nullptr : &to, reinterpret_cast<const iovec*>(&buffer), 1)) return;
        stopBatching();
    }
    ENetAddress to{};
    to.host = d.host;
    to.port = d.port;
    plainSend(fd, e, &to, &buffer, 1);
}

int SocketLayer::plainSend(int fd, const Entry& e, const ENetAddress* address, const ENetBuffer* buffers, size_t count) {
    int sent = 0;
    if (e.connected && e.peer.sin_addr.s_addr == address->host && e.peer.sin_port == htons(address->port)) {
        msghdr message{};
        message.msg_iov = reinterpret_cast<iovec*>(const_cast<ENetBuffer*>(buffers));
        message.msg_iovlen = count;
        ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL);
        // The port unreachable of an earlier datagram, which this call
        // cleared: once more, as an unconnected socket, which never hears of
        // it, would have sent it.
        if (n < 0 && errno == ECONNREFUSED) n = sendmsg(fd, &message, MSG_NOSIGNAL);
        sent = n >= 0 ? static_cast<int>(n) : errno == EWOULDBLOCK ? 0 : -1;
    } else {
        sent = realSend()(fd, address, buffers, count);
    }
    // As libenet's send: 0 for a full socket buffer, -1 for a failure.
    if (sent <= 0) ++*lost_;
    return sent;
}

bool SocketLayer::releaseUp(int fd, Entry& e, uint64_t now) {
    ImpairedPath& up = e.conditioner->up;
    while (const HeldDatagram* d = up.due(now)) {
        transmit(fd, e, *d);
        up.pop(now);
    }
    return !up.empty();
}

void SocketLayer::flush(uint64_t now) {
    const uint64_t us = now * 1000;
    size_t kept = 0;
    for (const int fd : pending_) {
        Entry& e = *entry(fd);
        e.pending = releaseUp(fd, e, us);
        if (e.pending) pending_[kept++] = fd;
    }
    pending_.resize(kept);
    if (batching() && !batch_.submit()) stopBatching();
}

int SocketLayer::send(ENetSocket fd, const ENetAddress* address, const ENetBuffer* buffers, size_t count) {
    Entry* e = entry(fd);
    if (!e || !address) return realSend()(fd, address, buffers, count);
    if (e->probe) {
        probeSeen_ = true;
        return static_cast<int>(bytesOf(buffers, count));
    }
    const bool connected = toPeer(fd, *e, address->host, address->port);
    if (!e->conditioner && !batching()) return plainSend(fd, *e, address, buffers, count);
    const size_t size = bytesOf(buffers, count);
    if (e->conditioner) {
        gather(buffers, count, size, scratch_);
        const uint64_t now = nowUs();
        e->conditioner->up.admit(scratch_, address->host, address->port, now);
        if (releaseUp(fd, *e, now) && !e->pending) {
            e->pending = true;
            pending_.push_back(fd);
        }
    } else if (const sockaddr_in to = socketAddress(address->host, address->port);
               !batch_.queue(fd, e->fixed, connected ? nullptr : &to, reinterpret_cast<const iovec*>(buffers), count)) {
        stopBatching();
        return plainSend(fd, *e, address, buffers, count);
    }
    // ENet takes the datagram as sent; one lost on the way is lost as on a
    // real network.
    return static_cast<int>(size);
}

int SocketLayer::receive(ENetSocket fd, ENetAddress* address, ENetBuffer* buffers, size_t count) {
    Entry* e = entry(fd);
    if (!e || !e->conditioner) return receiveFrom(e && e->connected, fd, address, buffers, count);
    ImpairedPath& down = e->conditioner->down;
    const uint64_t now = nowUs();
    for (;;) {
        if (const HeldDatagram* d = down.due(now)) {
            size_t at = 0;
            for (size_t i = 0; i < count && at < d->bytes.size(); ++i) {
                const size_t n = std::min(buffers[i].dataLength, d->bytes.size() - at);
                std::memcpy(buffers[i].data, d->bytes.data() + at, n);
                at += n;
            }
            if (address) {
                address->host = d->host;
                address->port = d->port;
            }
            down.pop(now);
            return static_cast<int>(at);
        }
        // What the kernel holds enters the path, read through ENet's own
        // buffers so that a datagram too large for them fails as it would.
        ENetAddress from{};
        const int r = receiveFrom(e->connected, fd, &from, buffers, count);
        if (r <= 0) return r;
        gather(buffers, count, static_cast<size_t>(r), scratch_);
        down.admit(scratch_, from.host, from.port, now);
    }
}

}  // namespace kel
