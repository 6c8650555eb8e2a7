#pragma once
#include <cstdint>
#include <optional>

namespace kel {

// A least-squares line through points (t, y), kept as the sums n, Σt, Σy,
// Σt² and Σty: the points of several runs that ran side by side (shards)
// add up to the line through all of them.
struct LineFit {
    uint64_t n = 0;
    double sumT = 0, sumY = 0, sumTT = 0, sumTY = 0;

    void add(double t, double y) {
        ++n;
        sumT += t;
        sumY += y;
        sumTT += t * t;
        sumTY += t * y;
    }
    void merge(const LineFit& other) {
        n += other.n;
        sumT += other.sumT;
        sumY += other.sumY;
        sumTT += other.sumTT;
        sumTY += other.sumTY;
    }
    // y per unit of t; nullopt without two points at different t.
    std::optional<double> slope() const {
        const double count = static_cast<double>(n);
        const double spread = count * sumTT - sumT * sumT;
        if (n < 2 || !(spread > 0)) return std::nullopt;
        return (count * sumTY - sumT * sumY) / spread;
    }
};

}  // namespace kel
