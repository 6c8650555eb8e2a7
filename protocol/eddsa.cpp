#include "protocol/eddsa.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <span>

namespace kel {
namespace {

constexpr size_t kHashBytes = crypto_generichash_BYTES_MAX;  // 64: BLAKE2b-512
constexpr size_t kScalarBytes = crypto_core_ed25519_SCALARBYTES;
constexpr size_t kPointBytes = crypto_core_ed25519_BYTES;
constexpr uint8_t kNeutral[kPointBytes] = {1};  // y = 1, x = 0

using Bytes = std::span<const uint8_t>;

// BLAKE2b-512 of the concatenated parts, reduced modulo L.
void hashReduce(uint8_t out[kScalarBytes], std::initializer_list<Bytes> parts) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, kHashBytes);
    for (Bytes part : parts) {
        if (!part.empty()) crypto_generichash_update(&state, part.data(), part.size());
    }
    uint8_t hash[kHashBytes];
    crypto_generichash_final(&state, hash, sizeof hash);
    crypto_core_ed25519_scalar_reduce(out, hash);
    sodium_memzero(hash, sizeof hash);
    sodium_memzero(&state, sizeof state);
}

// The 32-byte scalar modulo L.
void reduceScalar(uint8_t out[kScalarBytes], const uint8_t scalar[kScalarBytes]) {
    uint8_t wide[crypto_core_ed25519_NONREDUCEDSCALARBYTES] = {};
    std::memcpy(wide, scalar, kScalarBytes);
    crypto_core_ed25519_scalar_reduce(out, wide);
    sodium_memzero(wide, sizeof wide);
}

void clamp(uint8_t scalar[kScalarBytes]) {
    scalar[0] &= 248;
    scalar[31] &= 127;
    scalar[31] |= 64;
}

// scalar * B for a scalar below 2^255. libsodium fails exactly when the product
// is the neutral point (a zero scalar, a multiple of L), which is still a valid
// result here: a nonce or S of zero is improbable but legal.
void baseMultiply(uint8_t out[kPointBytes], const uint8_t scalar[kScalarBytes]) {
    if (crypto_scalarmult_ed25519_base_noclamp(out, scalar) != 0) std::memcpy(out, kNeutral, kPointBytes);
}

// scalar * point for a point of order L or the neutral point. libsodium refuses
// a neutral input, a zero scalar and a neutral product; each of them makes the
// neutral point.
void multiply(uint8_t out[kPointBytes], const uint8_t scalar[kScalarBytes], const uint8_t point[kPointBytes]) {
    if (crypto_scalarmult_ed25519_noclamp(out, scalar, point) != 0) std::memcpy(out, kNeutral, kPointBytes);
}

// 8 * point, canonically encoded; false when the encoding does not decode.
// libsodium's add decodes every point on the curve, as Monocypher does:
// non-canonical encodings, small orders and torsion parts included.
bool timesEight(uint8_t out[kPointBytes], const uint8_t point[kPointBytes]) {
    if (crypto_core_ed25519_add(out, point, point) != 0) return false;
    crypto_core_ed25519_add(out, out, out);
    crypto_core_ed25519_add(out, out, out);
    return true;
}

}  // namespace

void eddsaKeyPair(uint8_t secretKey[64], uint8_t publicKey[32], uint8_t seed[32]) {
    uint8_t copy[32];
    std::memcpy(copy, seed, sizeof copy);
    sodium_memzero(seed, 32);
    std::memcpy(secretKey, copy, sizeof copy);
    uint8_t hash[kHashBytes];
    crypto_generichash(hash, kHashBytes, copy, sizeof copy, nullptr, 0);
    clamp(hash);
    baseMultiply(secretKey + 32, hash);
    std::memcpy(publicKey, secretKey + 32, kPointBytes);
    sodium_memzero(copy, sizeof copy);
    sodium_memzero(hash, sizeof hash);
}

void eddsaSign(uint8_t signature[64], const uint8_t secretKey[64], const uint8_t* message, size_t length) {
    const Bytes text(message, length);
    uint8_t hash[kHashBytes];
    crypto_generichash(hash, kHashBytes, secretKey, 32, nullptr, 0);
    clamp(hash);
    // libsodium 1.0.18's scalar_add drops the carry out of 256 bits, so both terms stay below L.
    uint8_t a[kScalarBytes];
    reduceScalar(a, hash);
    uint8_t r[kScalarBytes];
    hashReduce(r, {Bytes(hash + 32, 32), text});
    uint8_t R[kPointBytes];
    baseMultiply(R, r);
    uint8_t k[kScalarBytes];
    hashReduce(k, {Bytes(R), Bytes(secretKey + 32, kPointBytes), text});
    uint8_t ka[kScalarBytes];
    crypto_core_ed25519_scalar_mul(ka, k, a);
    crypto_core_ed25519_scalar_add(signature + 32, ka, r);
    std::memcpy(signature, R, kPointBytes);
    sodium_memzero(hash, sizeof hash);
    sodium_memzero(a, sizeof a);
    sodium_memzero(r, sizeof r);
    sodium_memzero(ka, sizeof ka);
}

bool eddsaCheck(const uint8_t signature[64], const uint8_t publicKey[32], const uint8_t* message, size_t length) {
    const uint8_t* R = signature;
    const uint8_t* S = signature + kPointBytes;
    uint8_t reducedS[kScalarBytes];
    reduceScalar(reducedS, S);
    if (!std::equal(S, S + kScalarBytes, reducedS)) return false;  // S >= L: a malleable copy

    uint8_t k[kScalarBytes];
    hashReduce(k, {Bytes(R, kPointBytes), Bytes(publicKey, kPointBytes), Bytes(message, length)});

    // Cofactored, as Monocypher 4: [8](S*B - R) == k * [8]A, so torsion parts of A and R do not count.
    uint8_t left[kPointBytes];
    baseMultiply(left, S);
    if (crypto_core_ed25519_sub(left, left, R) != 0) return false;
    timesEight(left, left);
    uint8_t eightA[kPointBytes];
    if (!timesEight(eightA, publicKey)) return false;
    uint8_t right[kPointBytes];
    multiply(right, k, eightA);
    return crypto_verify_32(left, right) == 0;
}

}  // namespace kel
