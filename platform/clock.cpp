#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace kel {
namespace {

// CLOCK_MONOTONIC counts from boot; the offset keeps a reading taken right after
// boot clear of 0, which due times use as "not scheduled".
constexpr uint64_t kOriginOffsetMs = 1'000'000;

uint64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t monotonicMs() { return monotonicNs() / 1'000'000ULL + kOriginOffsetMs; }

ClockFn g_clock = nullptr;

}  // namespace

uint64_t nowMs() { return g_clock ? g_clock() : monotonicMs(); }

void setClockForTesting(ClockFn clock) { g_clock = clock; }

void sleepMs(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

PassRhythm::PassRhythm(uint32_t periodMs) : periodNs_(uint64_t{periodMs} * 1'000'000ULL) {}

void PassRhythm::beginPass() { passStartNs_ = monotonicNs(); }

uint64_t PassRhythm::workUs() const { return (monotonicNs() - passStartNs_) / 1000ULL; }

void PassRhythm::sleepUntilNextPass() const {
    const uint64_t next = passStartNs_ + periodNs_;
    timespec ts{static_cast<time_t>(next / 1'000'000'000ULL), static_cast<long>(next % 1'000'000'000ULL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

uint64_t dueTime(uint64_t base, int64_t offsetMs) {
    if (offsetMs < 0) {
        const uint64_t back = static_cast<uint64_t>(-(offsetMs + 1)) + 1;
        return back >= base ? 1 : base - back;
    }
    const uint64_t forward = static_cast<uint64_t>(offsetMs);
    return forward > UINT64_MAX - base ? UINT64_MAX : base + forward;
}

}  // namespace kel
