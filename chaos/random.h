#pragma once
#include <cstdint>

namespace kel {

// SplitMix64 over a state the caller keeps: the same seed gives the same
// numbers on every machine, which a standard distribution does not promise.
class ChaosRandom {
public:
    explicit ChaosRandom(uint64_t& state) : state_(state) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1; 0 when n is 0.
    uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
    bool oneIn(uint64_t n) { return below(n) == 0; }
    uint8_t byte() { return static_cast<uint8_t>(next()); }
    // Where the numbers stand, to draw the same ones again.
    uint64_t save() const { return state_; }
    void restore(uint64_t state) { state_ = state; }

private:
    uint64_t& state_;
};

// The seed of one bot's faults: the run's seed and the bot's name, so that a
// bot keeps its faults whatever the other bots do (and in any shard).
inline uint64_t chaosSeedFor(uint64_t seed, const char* name) {
    uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
    for (const char* c = name; *c; ++c) h = (h ^ static_cast<uint8_t>(*c)) * 0x100000001B3ull;
    uint64_t state = seed ^ h;
    return ChaosRandom(state).next();
}

}  // namespace kel
