#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "protocol/digest.h"
#include "protocol/eddsa.h"

namespace {

// A challenge answer's size: prefix, a 64-byte challenge, "|", a name.
const std::string kMessage = "kel-identity1|" + std::string(64, 'c') + "|bot1";

struct Keys {
    std::array<uint8_t, 64> secretKey{};
    std::array<uint8_t, 32> publicKey{};
};

Keys makeKeys() {
    kel::initCrypto();
    Keys keys;
    kel::Digest seed = kel::blake2b256("kel-bot|Bot1", 12);
    kel::eddsaKeyPair(keys.secretKey.data(), keys.publicKey.data(), seed.data());
    return keys;
}

const auto* bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

void BM_EddsaKeyPair(benchmark::State& state) {
    kel::initCrypto();
    Keys keys;
    for (auto _ : state) {
        kel::Digest seed = kel::blake2b256("kel-bot|Bot1", 12);
        kel::eddsaKeyPair(keys.secretKey.data(), keys.publicKey.data(), seed.data());
        benchmark::DoNotOptimize(keys.publicKey.data());
    }
}
BENCHMARK(BM_EddsaKeyPair);

void BM_EddsaSign(benchmark::State& state) {
    const Keys keys = makeKeys();
    std::array<uint8_t, 64> signature{};
    for (auto _ : state) {
        kel::eddsaSign(signature.data(), keys.secretKey.data(), bytes(kMessage), kMessage.size());
        benchmark::DoNotOptimize(signature.data());
    }
}
BENCHMARK(BM_EddsaSign);

void BM_EddsaCheck(benchmark::State& state) {
    const Keys keys = makeKeys();
    std::array<uint8_t, 64> signature{};
    kel::eddsaSign(signature.data(), keys.secretKey.data(), bytes(kMessage), kMessage.size());
    for (auto _ : state) {
        bool valid = kel::eddsaCheck(signature.data(), keys.publicKey.data(), bytes(kMessage), kMessage.size());
        benchmark::DoNotOptimize(valid);
    }
}
BENCHMARK(BM_EddsaCheck);

}  // namespace
