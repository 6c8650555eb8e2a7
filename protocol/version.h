#pragma once
#include <cstdint>

// The client version as one literal, so that the help text and the banner can
// be built from it at compile time.
#define KEL_VERSION "0.1.87-alpha"

namespace kel {

inline constexpr const char* kVersion = KEL_VERSION;
inline constexpr uint32_t kProtocolVersion = 14;  // the Hello's first field
inline constexpr uint16_t kDefaultPort = 28970;

}  // namespace kel
