#pragma once
#include <cstdint>

namespace kel {

// Whole milliseconds of the monotonic clock. The origin lies far in the past,
// so a reading is never 0, and 0 can mean "nothing scheduled" in due times.
uint64_t nowMs();

// Replaces the clock for tests; nullptr restores the monotonic clock.
using ClockFn = uint64_t (*)();
void setClockForTesting(ClockFn clock);

void sleepMs(uint32_t ms);

// Keeps a steady rhythm: each pass starts one period after the previous one
// began, however long its work took (a pass that overran starts at once).
class PassRhythm {
public:
    explicit PassRhythm(uint32_t periodMs);
    void beginPass();
    // Microseconds since this pass began: the work it has done so far.
    uint64_t workUs() const;
    void sleepUntilNextPass() const;

private:
    uint64_t periodNs_;
    uint64_t passStartNs_ = 0;
};

// base + offsetMs as a due time: never 0 (which means "not scheduled") and
// never wrapped. An offset that reaches before the clock's origin makes the
// time due at once; one past the end of time makes it due never.
uint64_t dueTime(uint64_t base, int64_t offsetMs);

}  // namespace kel
