#include "core/link_health.h"

#include <enet/enet.h>

namespace kel {
namespace {

// A share of ENet's scale in hundredths of a per cent, rounded.
uint64_t basisPoints(uint64_t value, uint64_t scale) { return (value * 10000 + scale / 2) / scale; }

}  // namespace

bool roundTripMeasured(const ENetPeer& peer) { return peer.lastReceiveTime != 0; }

std::optional<uint32_t> sampleLinkHealth(Figures& figures, Link& link, NetworkFigures* network) {
    const ENetPeer& peer = *link.peer;
    // ENet counts the packets it sent again over an interval of 10 s and
    // starts again from 0 in the next one: within an interval only the rise
    // since the last sample is new. What was lost between the last sample of
    // an interval and its end is not seen.
    const uint32_t counted = peer.packetLossEpoch == link.lossEpoch ? link.lostCounted : 0;
    if (peer.packetsLost > counted) figures.packetsLost += peer.packetsLost - counted;
    link.lostCounted = peer.packetsLost;
    link.lossEpoch = peer.packetLossEpoch;
    if (!roundTripMeasured(peer) || peer.lastReceiveTime == link.sampledAckTime) return std::nullopt;
    link.sampledAckTime = peer.lastReceiveTime;
    const uint64_t loss = basisPoints(peer.packetLoss, ENET_PEER_PACKET_LOSS_SCALE);
    figures.rttMs.add(peer.roundTripTime);
    figures.rttVarianceMs.add(peer.roundTripTimeVariance);
    figures.lossBasisPoints.add(loss);
    if (network) {
        network->rttMs.add(peer.roundTripTime);
        network->lossBasisPoints.add(loss);
    }
    figures.throttleBasisPoints.add(basisPoints(peer.packetThrottle, ENET_PEER_PACKET_THROTTLE_SCALE));
    return peer.roundTripTime;
}

}  // namespace kel
