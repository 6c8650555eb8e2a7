#pragma once
#include <cstdint>
#include <optional>

#include "core/bot_record.h"
#include "core/figures.h"

struct _ENetPeer;

namespace kel {

// ENet times a link's round trip by the acknowledgements of its reliable
// sends. A new peer holds ENet's starting estimate (500 ms) and a
// lastReceiveTime of 0 until the first acknowledgement arrives, which sets
// the estimate to that round trip and lastReceiveTime to ENet's clock (never
// 0); later acknowledgements refine both. Only a measured link is sampled:
// a link just (re)connected still shows the starting estimate.
bool roundTripMeasured(const _ENetPeer& peer);

// One sample of a connected bot's link, once a second: the packets ENet had
// to send again since the last sample go to packetsLost; a link measured
// again since the last sample (an acknowledgement came) adds its round trip,
// variance, packet loss and throttle to their histograms. A link to a server
// that fell silent keeps its last round trip, which says nothing of now.
// Returns the round trip in ms, or nothing when it was not measured anew. The
// round trip and loss of a bot on a shaped network go to its figures too.
std::optional<uint32_t> sampleLinkHealth(Figures& figures, Link& link, NetworkFigures* network = nullptr);

}  // namespace kel
