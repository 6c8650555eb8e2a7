#include "platform/fd_limit.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <fstream>

namespace kel {
namespace {

// Kept free for the resolver, the standard streams' redirections and the like:
// a process without a single free descriptor fails in unexpected places.
constexpr uint64_t kReserve = 16;

std::atomic<int64_t> setAside{0};

uint64_t openDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return 3;
    uint64_t count = 0;
    while (readdir(dir)) ++count;
    closedir(dir);
    // ".", ".." and the descriptor of the listing itself.
    return count > 3 ? count - 3 : 0;
}

}  // namespace

void setDescriptorsAside(int64_t count) { setAside += count; }

uint64_t maxSocketsPerProcess() {
    uint64_t nrOpen = 1048576;  // the kernel's default
    std::ifstream("/proc/sys/fs/nr_open") >> nrOpen;
    return nrOpen > kReserve ? nrOpen - kReserve : 0;
}

uint64_t reserveFileDescriptors(uint64_t wanted, uint64_t& limitOut) {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) {
        limitOut = 0;
        return wanted;
    }
    const uint64_t needed = openDescriptors() + kReserve + wanted;
    const uint64_t withAside = needed + static_cast<uint64_t>(std::max<int64_t>(setAside.load(), 0));
    if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < withAside) {
        rlimit raised = lim;
        raised.rlim_cur = (lim.rlim_max == RLIM_INFINITY || lim.rlim_max >= withAside) ? withAside : lim.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) lim.rlim_cur = raised.rlim_cur;
    }
    limitOut = lim.rlim_cur;
    if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= needed) return wanted;
    const uint64_t used = needed - wanted;
    return lim.rlim_cur > used ? std::min(wanted, lim.rlim_cur - used) : 0;
}

}  // namespace kel
