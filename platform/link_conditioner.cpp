#include "platform/link_conditioner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kel {
namespace {

uint64_t mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The IPv4 and UDP headers, which a link carries with every datagram.
constexpr uint64_t kHeaderBytes = 28;
// A Pareto sample is cut at this many jitters above the delay.
constexpr double kParetoCut = 10;
constexpr size_t kSpareBuffers = 8;

}  // namespace

void PathTally::merge(const PathTally& other) {
    datagrams += other.datagrams;
    dropped += other.dropped;
    duplicated += other.duplicated;
    reordered += other.reordered;
    passed += other.passed;
    bytes += other.bytes;
    waitUsSum += other.waitUsSum;
    waitUsMax = std::max(waitUsMax, other.waitUsMax);
    held += other.held;
}

uint64_t NetRandom::next() { return mix(state_ += 0x9E3779B97F4A7C15ULL); }

ImpairedPath::ImpairedPath(const PathConditions& conditions, uint64_t seed, PathTally& tally)
    : conditions_(conditions),
      tally_(tally),
      lossRandom_(mix(seed + 1)),
      delayRandom_(mix(seed + 2)),
      dupRandom_(mix(seed + 3)),
      reorderRandom_(mix(seed + 4)) {
    // Losses in runs of `burst` on average that make up `loss` of all: the
    // run ends with 1/burst a datagram, and begins so often that the share
    // of datagrams in runs is the loss.
    const double p = conditions.lossPercent / 100.0;
    if (conditions.burst > 1 && p < 1) {
        leaveBurst_ = 1.0 / conditions.burst;
        enterBurst_ = p * leaveBurst_ / (1.0 - p);
    }
}

bool ImpairedPath::lose() {
    if (leaveBurst_ == 0) return lossRandom_.chance(conditions_.lossPercent);
    const double u = lossRandom_.unit();
    if (inBurst_) {
        if (u < leaveBurst_) inBurst_ = false;
        return true;
    }
    if (u < enterBurst_) inBurst_ = true;
    return false;
}

uint64_t ImpairedPath::delayUs() {
    const double delay = static_cast<double>(conditions_.delayUs);
    const double jitter = static_cast<double>(conditions_.jitterUs);
    if (jitter == 0) return conditions_.delayUs;
    double z = 0;  // a draw with mean 0 and standard deviation 1 (uniform: spread over -1 to 1)
    switch (conditions_.shape) {
        case JitterShape::Uniform:
            z = 2 * delayRandom_.unit() - 1;
            break;
        case JitterShape::Normal: {
            const double u1 = 1.0 - delayRandom_.unit();
            const double u2 = delayRandom_.unit();
            z = std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
            break;
        }
        case JitterShape::Pareto: {
            // Shape 3, scale 1: mean 1.5, standard deviation sqrt(3)/2.
            const double x = std::pow(1.0 - delayRandom_.unit(), -1.0 / 3.0);
            z = std::min((x - 1.5) / (std::sqrt(3.0) / 2), kParetoCut);
            break;
        }
    }
    return static_cast<uint64_t>(std::max(0.0, delay + jitter * z));
}

void ImpairedPath::admit(std::span<const uint8_t> bytes, uint32_t host, uint16_t port, uint64_t nowUs) {
    ++tally_.datagrams;
    if (lose() || (conditions_.rateBitsPerSecond && held_.size() >= conditions_.limit)) {
        ++tally_.dropped;
        return;
    }
    HeldDatagram d;
    d.arrivedUs = nowUs;
    d.host = host;
    d.port = port;
    if (!spare_.empty()) {
        d.bytes = std::move(spare_.back());
        spare_.pop_back();
    }
    d.bytes.assign(bytes.begin(), bytes.end());
    const bool copy = dupRandom_.chance(conditions_.dupPercent);
    if (copy) ++tally_.duplicated;
    if (reorderRandom_.chance(conditions_.reorderPercent) && !held_.empty()) {
        ++tally_.reordered;
        d.dueUs = nowUs;
        if (copy) held_.push_front(d);
        held_.push_front(std::move(d));
        return;
    }
    uint64_t sent = nowUs;
    if (conditions_.rateBitsPerSecond) {
        const uint64_t bits = (bytes.size() + kHeaderBytes) * 8;
        linkFreeUs_ = std::max(linkFreeUs_, nowUs) + bits * 1'000'000 / conditions_.rateBitsPerSecond;
        sent = linkFreeUs_;
    }
    // Only the head leaves, so a datagram whose jitter is shorter than its
    // predecessor's waits behind it.
    d.dueUs = sent + delayUs();
    if (copy) held_.push_back(d);
    held_.push_back(std::move(d));
}

void ImpairedPath::pop(uint64_t nowUs) {
    HeldDatagram& d = held_.front();
    const uint64_t wait = nowUs - d.arrivedUs;
    ++tally_.passed;
    tally_.bytes += d.bytes.size();
    tally_.waitUsSum += wait;
    tally_.waitUsMax = std::max(tally_.waitUsMax, wait);
    if (spare_.size() < kSpareBuffers) spare_.push_back(std::move(d.bytes));
    held_.pop_front();
}

void ImpairedPath::clear(uint64_t nowUs) {
    for (const HeldDatagram& d : held_) {
        const uint64_t wait = nowUs > d.arrivedUs ? nowUs - d.arrivedUs : 0;
        ++tally_.held;
        tally_.waitUsSum += wait;
        tally_.waitUsMax = std::max(tally_.waitUsMax, wait);
    }
    held_.clear();
}

LinkConditioner::LinkConditioner(const NetConditions& conditions, uint64_t seed, uint64_t botIndex, NetTally& tally)
    : up(conditions.up, mix(mix(seed) ^ botIndex) * 2, tally.up),
      down(conditions.down, mix(mix(seed) ^ botIndex) * 2 + 16, tally.down) {}

}  // namespace kel
