#pragma once
#include <cstdint>
#include <string>

#include "protocol/catalogue.h"
#include "protocol/layout.h"

namespace kel {

// IdentityChallenge ('i'): a text of at most 64 bytes for the bot to sign.
struct IdentityChallenge {
    static constexpr uint8_t kType = msg::IdentityChallenge;
    static constexpr size_t kMax = 64;
    std::string challenge;
};
void serialize(auto& s, Is<IdentityChallenge> auto& m) { s.string16(m.challenge, IdentityChallenge::kMax); }

// IdentitySignature (35): the 64-byte signature as 128 lower-case hex digits.
struct IdentitySignature {
    static constexpr uint8_t kType = msg::IdentitySignature;
    static constexpr size_t kCap = 128;
    std::string signatureHex;
};
void serialize(auto& s, Is<IdentitySignature> auto& m) { s.string16(m.signatureHex, IdentitySignature::kCap); }

}  // namespace kel
