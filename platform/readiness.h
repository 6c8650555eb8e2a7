#pragma once
#include <cstdint>
#include <vector>

#include <sys/epoll.h>

namespace kel {

// Which of many sockets have something to read, asked of the kernel once per
// pass (epoll) instead of once per socket. Each socket carries a key, the
// caller's index of its owner.
class ReadinessSet {
public:
    ReadinessSet();
    ~ReadinessSet();
    ReadinessSet(const ReadinessSet&) = delete;
    ReadinessSet& operator=(const ReadinessSet&) = delete;

    void add(int fd, uint32_t key);
    void remove(int fd);
    // Appends the keys of the sockets that are readable now, without waiting.
    void readable(std::vector<uint32_t>& keys);

private:
    int epoll_ = -1;
    size_t registered_ = 0;
    std::vector<epoll_event> events_;
};

}  // namespace kel
