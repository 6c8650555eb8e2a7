#include "platform/fd_limit.h"

#include <sys/resource.h>

namespace kel {

bool ensureFileDescriptors(uint64_t needed, uint64_t& limitOut) {
    // Standard streams, the resolver and a little slack.
    constexpr uint64_t kReserved = 32;
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) {
        limitOut = 0;
        return true;
    }
    const uint64_t want = needed + kReserved;
    if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= want) {
        limitOut = lim.rlim_cur;
        return true;
    }
    const rlim_t target = (lim.rlim_max == RLIM_INFINITY || lim.rlim_max >= want) ? want : lim.rlim_max;
    rlimit raised = lim;
    raised.rlim_cur = target;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) lim.rlim_cur = target;
    limitOut = lim.rlim_cur;
    return lim.rlim_cur >= want;
}

}  // namespace kel
