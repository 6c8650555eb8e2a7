#include "platform/readiness.h"

#include <sys/epoll.h>
#include <unistd.h>

namespace kel {

ReadinessSet::ReadinessSet() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {}

ReadinessSet::~ReadinessSet() {
    if (epoll_ >= 0) close(epoll_);
}

void ReadinessSet::add(int fd, uint32_t key) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = key;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0) ++registered_;
}

void ReadinessSet::remove(int fd) {
    if (epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr) == 0 && registered_ > 0) --registered_;
}

void ReadinessSet::readable(std::vector<uint32_t>& keys) {
    // Room for every socket at once: level-triggered readiness asked in
    // smaller batches could return the same sockets again and again.
    if (events_.size() < registered_ || events_.empty()) events_.resize(registered_ + 1);
    const int n = epoll_wait(epoll_, events_.data(), static_cast<int>(events_.size()), 0);
    for (int i = 0; i < n; ++i) {
        // A socket's error alone (a connected socket's port unreachable,
        // which its next send or read clears) is nothing to read.
        const epoll_event& e = events_[static_cast<size_t>(i)];
        if (e.events & EPOLLIN) keys.push_back(e.data.u32);
    }
}

}  // namespace kel
