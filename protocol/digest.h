#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <sodium.h>

namespace kel {

using Digest = std::array<uint8_t, 32>;

// One-shot SHA-256 (FIPS 180-4); length may be 0.
Digest sha256(const void* data, size_t length);

// The same digest fed piece by piece, for content that need not be held whole.
class Sha256Stream {
public:
    Sha256Stream();
    void update(const void* data, size_t length);
    Digest finish();

private:
    crypto_hash_sha256_state state_;
};

// Unkeyed BLAKE2b (RFC 7693) with a 32-byte digest, as a hash asked for 32 bytes
// (not a cut 64-byte hash).
Digest blake2b256(const void* data, size_t length);

// Lower-case hex, two digits per byte, no separators.
std::string toHex(const void* data, size_t length);

// Each "$K" becomes key; the scan resumes after the inserted key.
std::string replaceMarker(const std::string& text, const std::string& key);

// libsodium must be initialised once before any of its functions run.
bool initCrypto();

}  // namespace kel
