#include "core/histogram.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kel {

size_t Histogram::bucketOf(uint64_t value) {
    if (value < kSubBuckets) return static_cast<size_t>(value);
    const int octave = std::bit_width(value) - 1;  // 7 .. 63
    const int shift = octave - 7;
    const uint64_t sub = (value >> shift) - kSubBuckets;  // 0 .. 127
    return kSubBuckets * static_cast<size_t>(octave - 6) + static_cast<size_t>(sub);
}

uint64_t Histogram::bucketTop(size_t bucket) {
    if (bucket < kSubBuckets) return bucket;
    const size_t octave = bucket / kSubBuckets + 6;
    const uint64_t sub = bucket % kSubBuckets;
    const size_t shift = octave - 7;
    const uint64_t low = (kSubBuckets + sub) << shift;
    return low + ((uint64_t{1} << shift) - 1);
}

void Histogram::add(uint64_t value) {
    if (counts_.empty()) counts_.assign(kBuckets, 0);
    ++counts_[bucketOf(value)];
    ++count_;
    sum_ += value;
    max_ = std::max(max_, value);
}

void Histogram::addBucket(size_t bucket, uint64_t count) {
    if (bucket >= kBuckets || count == 0) return;
    if (counts_.empty()) counts_.assign(kBuckets, 0);
    counts_[bucket] += count;
    count_ += count;
}

void Histogram::setTotals(uint64_t sum, uint64_t max) {
    sum_ = sum;
    max_ = max;
}

void Histogram::merge(const Histogram& other) {
    for (const auto& [bucket, count] : other.filled()) addBucket(bucket, count);
    sum_ += other.sum_;
    max_ = std::max(max_, other.max_);
}

Histogram Histogram::since(const Histogram& earlier) const {
    Histogram window;
    for (const auto& [bucket, count] : filled()) {
        const uint64_t before = earlier.counts_.empty() ? 0 : earlier.counts_[bucket];
        if (count > before) {
            window.addBucket(bucket, count - before);
            window.max_ = std::min(bucketTop(bucket), max_);
        }
    }
    window.sum_ = sum_ - earlier.sum_;
    return window;
}

uint64_t Histogram::percentile(double p) const {
    if (count_ == 0) return 0;
    const auto rank = static_cast<uint64_t>(std::ceil(std::clamp(p, 0.0, 1.0) * static_cast<double>(count_)));
    uint64_t seen = 0;
    for (size_t b = 0; b < counts_.size(); ++b) {
        seen += counts_[b];
        if (seen >= std::max<uint64_t>(rank, 1)) return std::min(bucketTop(b), max_);
    }
    return max_;
}

std::vector<std::pair<size_t, uint64_t>> Histogram::filled() const {
    std::vector<std::pair<size_t, uint64_t>> out;
    for (size_t b = 0; b < counts_.size(); ++b) {
        if (counts_[b] != 0) out.emplace_back(b, counts_[b]);
    }
    return out;
}

}  // namespace kel
