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

// The signed text starts with this fixed prefix; a server verifies with the same one.
inline constexpr const char* kIdentityPrefix = "kel-identity1|";

// What the signature signs: prefix + challenge + "|" + name with ASCII capitals lowered.
inline std::string identitySignedText(const std::string& challenge, const std::string& name) {
    std::string lowered = name;
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return std::string(kIdentityPrefix) + challenge + "|" + lowered;
}

}  // namespace kel
