#pragma once
#include <cstdint>
#include <string>

namespace kel {

// A held-back answer to the server's identity challenge (--auth-delay).
struct IdentityState {
    std::string signature;    // 128 lower-case hex digits
    uint64_t signatureDueMs = 0;  // 0 = nothing held back
};

// The identity seed's built-in salt: 7 ASCII bytes, the same in every run, so a
// bot name keeps its keys from run to run.
inline constexpr const char* kDefaultIdentitySalt = "kel-bot";

// The salt of the bot's keys and how long its answers are held back (--identity-salt, --auth-delay).
struct IdentitySettings {
    std::string identitySalt = kDefaultIdentitySalt;
    int32_t authDelayMs = 0;
    bool operator==(const IdentitySettings&) const = default;
};

}  // namespace kel
