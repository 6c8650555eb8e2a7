#pragma once
#include <cstdint>

namespace kel {

// The loop starts a pass every 5 ms, however long the previous one worked;
// kel_bot's check of its own schedule counts the passes a run made against it.
inline constexpr uint32_t kPassPeriodMs = 5;

}  // namespace kel
