#pragma once
#include <cstdint>

namespace kel {

// Truncation toward zero of a received float; NaN and values outside the
// int32 range give INT32_MIN, as the x86 conversion instruction does, instead
// of undefined behaviour.
inline int32_t truncateToInt32(float v) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace kel
