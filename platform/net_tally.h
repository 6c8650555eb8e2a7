#pragma once
#include <cstdint>

namespace kel {

// What one direction of the impaired links did, counted where it happens.
struct PathTally {
    uint64_t datagrams = 0;   // that entered the path
    uint64_t dropped = 0;     // lost at random, or to the rate cap's full queue
    uint64_t duplicated = 0;  // that arrived twice
    uint64_t reordered = 0;   // that overtook at least one held datagram
    uint64_t passed = 0;      // that left the path (copies included)
    uint64_t bytes = 0;       // the UDP payload of those
    uint64_t waitUsSum = 0;   // how long those waited on it, and the held ones, together
    uint64_t waitUsMax = 0;
    uint64_t held = 0;        // still waiting on it when their link closed, for as long as they had

    void merge(const PathTally& other);
};

struct NetTally {
    PathTally up, down;
    void merge(const NetTally& other) {
        up.merge(other.up);
        down.merge(other.down);
    }
};

}  // namespace kel
