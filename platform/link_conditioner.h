#pragma once
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "platform/net_conditions.h"
#include "platform/net_tally.h"

namespace kel {

// splitmix64: small and fast, and a seed gives the same numbers on every machine.
class NetRandom {
public:
    explicit NetRandom(uint64_t seed = 0) : state_(seed) {}
    uint64_t next();
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    bool chance(double percent) { return percent > 0 && unit() * 100.0 < percent; }

private:
    uint64_t state_;
};

// A datagram on its way, with the address it goes to or came from (ENet's
// form: the IPv4 address in network order, the port in host order).
struct HeldDatagram {
    uint64_t dueUs = 0;
    uint64_t arrivedUs = 0;
    uint32_t host = 0;
    uint16_t port = 0;
    std::vector<uint8_t> bytes;
};

// One direction of one bot's link. A datagram that enters is lost, or waits
// until it is due: behind the rate cap's queue, then its delay and jitter.
// Datagrams leave in the order they entered (jitter does not reorder, as on a
// real path), except a reordered one, which goes at once ahead of those
// waiting, and a copy, which follows its original. Each kind of decision
// draws from its own numbers, so a seed fixes the sequence of losses however
// the other settings change.
class ImpairedPath {
public:
    ImpairedPath(const PathConditions& conditions, uint64_t seed, PathTally& tally);

    void admit(std::span<const uint8_t> bytes, uint32_t host, uint16_t port, uint64_t nowUs);
    // The datagram at the head when it is due by now; nullptr otherwise.
    const HeldDatagram* due(uint64_t nowUs) const {
        return !held_.empty() && held_.front().dueUs <= nowUs ? &held_.front() : nullptr;
    }
    // Takes away the head that due() gave, counting its wait.
    void pop(uint64_t nowUs);
    bool empty() const { return held_.empty(); }
    // The link is gone, and what waited on it with it: counted as held, for
    // as long as it had waited (a slow rate or a long delay holds many).
    void clear(uint64_t nowUs);

private:
    bool lose();
    uint64_t delayUs();

    PathConditions conditions_;
    PathTally& tally_;
    NetRandom lossRandom_, delayRandom_, dupRandom_, reorderRandom_;
    bool inBurst_ = false;
    double enterBurst_ = 0, leaveBurst_ = 0;  // Gilbert-Elliott's two chances, per datagram
    uint64_t linkFreeUs_ = 0;  // when the rate cap has sent what it holds
    std::deque<HeldDatagram> held_;
    std::vector<std::vector<uint8_t>> spare_;  // buffers of datagrams gone, for the next ones
};

// Both directions of one bot's link. The seed and the bot's index in the
// whole fleet fix every decision, so a run, and every shard of it, can be
// repeated datagram for datagram.
struct LinkConditioner {
    LinkConditioner(const NetConditions& conditions, uint64_t seed, uint64_t botIndex, NetTally& tally);

    ImpairedPath up, down;
};

}  // namespace kel
