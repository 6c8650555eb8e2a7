#include "platform/send_batch.h"

#include <liburing.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kel {
namespace {

// A pass of 4,095 bots sends some 800 datagrams of about 100 bytes. They go
// in submits of kBurst: a whole pass at once reaches a server as one burst
// that overflows its socket's receive buffer (measured: 2,000 bots held 16
// PlayerStates a second instead of 19), while 64 keep the burst small and
// still save all but one system call in 64.
constexpr unsigned kEntries = 1024;
constexpr unsigned kBurst = 64;
constexpr size_t kArenaBytes = 256 * 1024;
// The largest datagram ENet makes (its protocol's maximum MTU).
constexpr size_t kMaxDatagram = 4096;
// Like ENet's own sendmsg, but a full socket buffer fails the send at once
// instead of having io_uring wait until the socket takes it.
constexpr unsigned kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
// The table of files spans the descriptors a process may open, up to this
// (8 bytes a place in the kernel).
constexpr rlim_t kMaxTable = 65536;

}  // namespace

struct SendBatch::Ring {
    io_uring ring{};
};

struct SendBatch::Slot {
    msghdr message{};
    iovec bytes{};
    sockaddr_in to{};
    int fd = -1;
    bool fixed = false;
    bool retried = false;
};

SendBatch::SendBatch() = default;

SendBatch::~SendBatch() { close(); }

void SendBatch::close() {
    if (ring_) io_uring_queue_exit(&ring_->ring);
    ring_.reset();
}

bool SendBatch::start(std::string& why) {
    auto ring = std::make_unique<Ring>();
    const int r = io_uring_queue_init(kEntries, &ring->ring, 0);
    if (r < 0) {
        why = std::string("io_uring_setup: ") + std::strerror(-r);
        return false;
    }
    // A sendmsg on no socket proves the whole path: the kernel knows the
    // operation (Linux 5.3 and later) and answers that the socket is bad.
    io_uring_sqe* sqe = io_uring_get_sqe(&ring->ring);
    msghdr none{};
    io_uring_prep_sendmsg(sqe, -1, &none, kSendFlags);
    io_uring_cqe* cqe = nullptr;
    int w = io_uring_submit_and_wait(&ring->ring, 1);
    if (w >= 0) w = io_uring_wait_cqe(&ring->ring, &cqe);
    const int res = w < 0 ? w : cqe->res;
    if (w >= 0) io_uring_cqe_seen(&ring->ring, cqe);
    if (res != -EBADF) {
        io_uring_queue_exit(&ring->ring);
        why = std::string(w < 0 ? "io_uring_enter: " : "io_uring sendmsg: ") + std::strerror(-res);
        return false;
    }
    ring_ = std::move(ring);
    slots_ = std::make_unique<Slot[]>(kEntries);
    arena_ = std::make_unique<uint8_t[]>(kArenaBytes);
    return true;
}

bool SendBatch::fix(int fd) {
    if (!ring_ || fd < 0) return false;
    if (tableSize_ == 0) {
        // Sized when the first socket is fixed, after the fleet raised its
        // descriptor limit.
        rlimit limit{};
        const rlim_t size = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::min(limit.rlim_cur, kMaxTable) : 0;
        tableSize_ = size > 0 && io_uring_register_files_sparse(&ring_->ring, static_cast<unsigned>(size)) == 0
                         ? static_cast<int>(size)
                         : -1;
    }
    return fd < tableSize_ && io_uring_register_files_update(&ring_->ring, static_cast<unsigned>(fd), &fd, 1) == 1;
}

void SendBatch::unfix(int fd) {
    if (!ring_ || fd < 0 || fd >= tableSize_) return;
    int none = -1;
    io_uring_register_files_update(&ring_->ring, static_cast<unsigned>(fd), &none, 1);
}

bool SendBatch::queue(int fd, bool fixed, const sockaddr_in* to, const iovec* parts, size_t count) {
    if (!ring_) return false;
    size_t size = 0;
    for (size_t i = 0; i < count; ++i) size += parts[i].iov_len;
    if (size > kMaxDatagram) {
        ++*refused_;
        return true;
    }
    if (queued_ == kBurst || used_ + size > kArenaBytes) submit();
    if (!ring_) return false;
    Slot& slot = slots_[queued_];
    uint8_t* at = arena_.get() + used_;
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(at, parts[i].iov_base, parts[i].iov_len);
        at += parts[i].iov_len;
    }
    slot.bytes = {arena_.get() + used_, size};
    if (to) slot.to = *to;
    slot.message.msg_name = to ? &slot.to : nullptr;
    slot.message.msg_namelen = to ? sizeof slot.to : 0;
    slot.message.msg_iov = &slot.bytes;
    slot.message.msg_iovlen = 1;
    slot.fd = fd;
    slot.fixed = fixed;
    slot.retried = false;
    prepare(queued_);
    used_ += size;
    ++queued_;
    return true;
}

void SendBatch::prepare(unsigned index) {
    const Slot& slot = slots_[index];
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_->ring);
    io_uring_prep_sendmsg(sqe, slot.fd, &slot.message, kSendFlags);
    if (slot.fixed) sqe->flags |= IOSQE_FIXED_FILE;
    io_uring_sqe_set_data64(sqe, index);
}

bool SendBatch::submit() {
    if (queued_ == 0 || !ring_) return ring_ != nullptr;
    io_uring& ring = ring_->ring;
    int r = 0;
    do {
        r = io_uring_submit_and_wait(&ring, queued_);
    } while (r == -EINTR || r == -EAGAIN);
    ++submits_;
    // The buffers stay until the kernel has answered for every send.
    unsigned done = 0, expected = queued_;
    while (r >= 0 && done < expected) {
        unsigned head = 0, seen = 0, again = 0;
        io_uring_cqe* cqe = nullptr;
        io_uring_for_each_cqe(&ring, head, cqe) {
            Slot& slot = slots_[cqe->user_data];
            if (cqe->res == -ECONNREFUSED && !slot.message.msg_name && !slot.retried) {
                slot.retried = true;
                prepare(static_cast<unsigned>(cqe->user_data));
                ++again;
            } else if (cqe->res < 0) {
                ++*refused_;
            }
            ++seen;
        }
        io_uring_cq_advance(&ring, seen);
        done += seen;
        expected += again;
        if (again > 0) {
            do {
                r = io_uring_submit(&ring);
            } while (r == -EINTR || r == -EAGAIN);
        }
        if (r >= 0 && done < expected) {
            do {
                r = io_uring_wait_cqe(&ring, &cqe);
            } while (r == -EINTR);
        }
    }
    if (r < 0) {
        failure_ = std::string("io_uring_enter: ") + std::strerror(-r);
        *refused_ += expected - done;
        close();
    }
    queued_ = 0;
    used_ = 0;
    return ring_ != nullptr;
}

}  // namespace kel
