#pragma once
#include <cstddef>
#include <cstdint>

// EdDSA over edwards25519 with BLAKE2b-512 as its hash, byte for byte as
// Monocypher 4 computes it (crypto_eddsa_key_pair / _sign / _check). This is
// not RFC 8032 Ed25519, which hashes with SHA-512. libsodium must be
// initialised (kel::initCrypto) before any of these run.
namespace kel {

// secretKey = the 32-byte seed followed by the 32-byte public key.
// The seed is overwritten with zeros; it may share memory with secretKey.
void eddsaKeyPair(uint8_t secretKey[64], uint8_t publicKey[32], uint8_t seed[32]);

// signature = R || S. The message may share memory with the signature.
void eddsaSign(uint8_t signature[64], const uint8_t secretKey[64], const uint8_t* message, size_t length);

// True when the signature is valid: S below L, A and R decode, and
// [8](S*B - k*A - R) is the neutral point.
bool eddsaCheck(const uint8_t signature[64], const uint8_t publicKey[32], const uint8_t* message, size_t length);

}  // namespace kel
