#pragma once
#include <cstdint>
#include <string>

namespace kel {

// A held-back answer to the server's identity challenge (--auth-delay).
struct IdentityState {
    std::string signature;    // 128 lower-case hex digits
    uint64_t signatureDueMs = 0;  // 0 = nothing held back
};

}  // namespace kel
