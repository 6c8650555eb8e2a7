#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kel {

// A log-linear histogram of non-negative integers (times in milliseconds):
// every value below 128 has a bucket of its own, above that each power of two
// is cut into 128 buckets, so a bucket spans less than 1% of the values in it.
// Every process uses the same buckets: histograms of several runs merge
// exactly by adding their counts.
class Histogram {
public:
    static constexpr size_t kSubBuckets = 128;
    static constexpr size_t kBuckets = kSubBuckets * 58;  // exact below 128, then 2^7 .. 2^63

    void add(uint64_t value);
    void merge(const Histogram& other);
    // The values added since `earlier`, a copy of this histogram taken
    // before; the largest of them is known to its bucket's top only.
    Histogram since(const Histogram& earlier) const;
    // Adds `count` values of bucket `bucket` (a merge from a file); the sum and
    // the largest value travel beside the buckets.
    void addBucket(size_t bucket, uint64_t count);
    void setTotals(uint64_t sum, uint64_t max);

    uint64_t count() const { return count_; }
    uint64_t sum() const { return sum_; }
    uint64_t max() const { return max_; }
    // The value at or below which a share p (0..1) of the values lie, as the
    // top of its bucket (never above the largest value); 0 without values.
    uint64_t percentile(double p) const;

    static size_t bucketOf(uint64_t value);
    static uint64_t bucketTop(size_t bucket);  // the largest value of a bucket
    // The buckets that hold values: (bucket, count), in order.
    std::vector<std::pair<size_t, uint64_t>> filled() const;

private:
    std::vector<uint64_t> counts_;  // made at the first value
    uint64_t count_ = 0;
    uint64_t sum_ = 0;
    uint64_t max_ = 0;
};

}  // namespace kel
